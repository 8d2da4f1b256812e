// Random text drop files of every kind, the kind picked by the first byte:
// reading never crashes, and what the writer puts back reads back to the same
// session, so a second write-back gives the same lines with the same ends
// (but for a malformed DOOR.SYS last-call date, which the date rule rewrites
// each time). The DOOR.SYS read beside a USERINFO.DAT is never written.
#include <fstream>
#include <iterator>
#include <string>

#include "getsys/getsys.h"
#include "platform/platform.h"
#include "putsys/putsys.h"
#include "tests/fake/fake_platform.h"
#include "tests/fuzz/fuzz_support.h"

using namespace portal;

namespace {

struct Kind {
  const char* name;
  size_t rewrittenLine;  // a line the writer rewrites on every round, 0 for none
};
const Kind kKinds[] = {{"DOOR.SYS", 17},    {"CALLINFO.BBS", 0}, {"DORINFO1.DEF", 0}, {"SFDOORS.DAT", 0},
                       {"USERINFO.DAT", 0}, {"GTUSER.BBS", 0},   {"TRIBBS.SYS", 0},   {"DOOR32.SYS", 0}};

// A DOOR.SYS for the USERINFO.DAT beside it.
const char kCompanion[] = "COM1:\r\n2400\r\n8\r\n1\r\n19200\r\nY\r\nN\r\nY\r\nN\r\nJOHN SMITH\r\n";


// The written file's lines and their ends, without the line the writer rewrites each time.
DosTextFile Written(const std::string& path, size_t rewrittenLine) {
  DosTextFile file = DosOpenInput(path);
  if (rewrittenLine > 0 && file.lines.size() >= rewrittenLine) file.lines[rewrittenLine - 1].clear();
  return file;
}

void WriteBack() {
  CallerSession.MinutesLeft = CallerSession.StartMinutesLeft;
  PutSys();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Kind& kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
  std::string path = FuzzDir() + "/" + kind.name;
  std::string companion = FuzzDir() + "/DOOR.SYS";
  if (std::string(kind.name) == "USERINFO.DAT") std::ofstream(companion, std::ios::binary) << kCompanion;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  std::string besideBefore = Slurp(companion);
  if (!ReadThroughTheDispatch(path)) return 0;
  WriteBack();
  DosTextFile once = Written(path, kind.rewrittenLine);
  if (!ReadThroughTheDispatch(path)) __builtin_trap();
  WriteBack();
  DosTextFile twice = Written(path, kind.rewrittenLine);
  if (twice.lines != once.lines || twice.ends != once.ends) __builtin_trap();
  if (kind.name != std::string("DOOR.SYS") && Slurp(companion) != besideBefore) __builtin_trap();
  return 0;
}
