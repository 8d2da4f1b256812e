// Process services: the command line, the environment, the DOS version.
#include <sys/stat.h>

#include <cstdlib>

#include "platform/platform.h"

namespace {

std::string commandTail;

}  // namespace

void DosFail(int16_t number, const std::string& detail) { throw RuntimeError{number, detail}; }

void DosKeepArguments(int argc, char** argv) {
  commandTail.clear();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandTail += ' ';
    commandTail += argv[i];
  }
}

std::string DosCommandTail() { return commandTail; }

std::string DosEnviron(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

int DosMajorVersion() { return 7; }

bool DosSameFile(int a, int b) {
  struct stat sa, sb;
  if (a < 0 || b < 0 || fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
