// How hs12 ends on an exception nothing caught.
#include <cxxabi.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <string>

// An exception that nothing caught ends the door with its text on standard
// error. Defined in the door, this stands in for the C++ library's own
// handler, whose name demangler would be some 40 kB more code.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
  static bool ending = false;
  if (!ending && abi::__cxa_current_exception_type()) {
    ending = true;
    const char* what = "an exception of no standard kind";
    try {
      throw;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    std::string text = std::string("terminate called after an exception: ") + what + "\n";
    ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
  }
  std::abort();
}
}  // namespace __gnu_cxx
