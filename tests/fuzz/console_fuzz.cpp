// Random bytes into the console's ANSI interpreter: the cursor stays on the
// 80 x 25 screen and nothing outside its cells is touched.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

using namespace portal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConReset();
  ConSetRegion(1, (size & 1) ? 23 : 25);
  ConWrite(std::string(reinterpret_cast<const char*>(data), size), (size & 2) != 0);
  if (ConRow() < 1 || ConRow() > ScreenRows || ConCol() < 1 || ConCol() > ScreenCols) __builtin_trap();
  return 0;
}
