// Random DOOR.SYS files: reading never crashes, and what the writer puts back
// reads back to the same session: the written file is a fixed point, but for
// a malformed last-call date, which the date rule rewrites each time.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "getsys/getsys.h"
#include "platform/platform.h"
#include "putsys/putsys.h"
#include "tests/fake/fake_platform.h"

namespace {

std::string Dir() {
  static std::string dir = [] {
    char name[] = "/tmp/doorsys-fuzz-XXXXXX";
    return std::string(mkdtemp(name));
  }();
  return dir;
}

bool Read(const std::string& path) {
  CallerSession = SessionRecord{};
  CallerSession.DropPath = path;
  try {
    GetDoorSys();
  } catch (const RuntimeError&) {
    return false;
  } catch (const DoorEnded&) {
    return false;
  }
  return true;
}

// The written file without its line 17.
std::string Slurp(const std::string& path) {
  DosTextFile file = DosOpenInput(path);
  if (file.lines.size() >= 17) file.lines[16].clear();
  std::string all;
  for (const std::string& line : file.lines) all += line + "\n";
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = Dir() + "/DOOR.SYS";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!Read(path)) return 0;
  CallerSession.MinutesLeft = CallerSession.StartMinutesLeft;
  PutDoorSys();
  std::string once = Slurp(path);
  if (!Read(path)) __builtin_trap();
  CallerSession.MinutesLeft = CallerSession.StartMinutesLeft;
  PutDoorSys();
  if (Slurp(path) != once) __builtin_trap();
  return 0;
}
