// Process services: the command line, the environment, the DOS version.
#include <cstdlib>

#include "platform/platform.h"

namespace {

std::string commandTail;

}  // namespace

void DosFail(int16_t number) { throw RuntimeError{number}; }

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
