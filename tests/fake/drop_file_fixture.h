// A text drop file read through the dispatch and written back by the door's
// exit, as a table of cases drives it, and the shapes real files come in.
#pragma once

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "getsys/getsys.h"
#include "tests/fake/session_fixture.h"

using Lines = std::vector<std::string>;

inline std::string Joined(const Lines& lines, const std::string& end) {
  std::string out;
  for (const std::string& l : lines) out += l + end;
  return out;
}

inline std::string CrLf(const Lines& lines) { return Joined(lines, "\r\n"); }
inline std::string LfAlone(const Lines& lines) { return Joined(lines, "\n"); }
// CR LF for the first half, LF after it, the last line unterminated.
inline std::string MixedUnterminated(const Lines& lines) {
  auto half = lines.begin() + static_cast<long>(lines.size() / 2);
  return CrLf(Lines(lines.begin(), half)) + LfAlone(Lines(half, lines.end() - 1)) + lines.back();
}

inline void Same(Lines&) {}

// One row of a format's table. A row without a write-back of its own
// expects its edit to come back as made.
struct DropFileCase {
  std::string name;
  std::function<void(Lines&)> edit;            // the file, from the standard one; may also set the scene
  std::function<void()> check;                 // the session after reading
  std::function<void(Lines&)> back = nullptr;  // the write-back, from the standard one
  std::function<std::string(const Lines&)> bytes = CrLf;
};

class DropFileTest : public SessionTest {
 protected:
  // The configured path, upper case; the BBS names its file in lower case.
  virtual std::string DropPath() const = 0;

  // At 12:00 after ten minutes in the door, on a command line that is not
  // local, so that the exit writes the file back.
  void Prepare() override {
    char* argv[] = {const_cast<char*>("hs12"), const_cast<char*>("hs12.cfg"), nullptr};
    PlatformStart(2, argv);
    CallerSession.DropPath = DropPath();
    CallerSession.StartMinute = 11 * 60 + 50;
  }

  // The row's file read, the session checked, the door ended and the file
  // it leaves compared with the row's write-back.
  void RunCase(const DropFileCase& c, const Lines& standard, const Lines& writtenBack) {
    Lines lines = standard;
    c.edit(lines);
    Lines expected = writtenBack;
    (c.back ? c.back : c.edit)(expected);
    dir.Write(LowerName(), c.bytes(lines));
    GetSys({});
    c.check();
    EXPECT_TRUE(Ends([] { EndDoor("N"); }));
    EXPECT_EQ(dir.Read(LowerName()), CrLf(expected));
  }

  // A file the reader cannot take: the door ends with a report that says
  // why, and the file stays as the BBS wrote it.
  void ExpectReported(const std::string& bytes, const std::string& report, const std::string& why) {
    unlink(dir.At("PORTAL.ERR").c_str());
    dir.Write(LowerName(), bytes);
    EXPECT_TRUE(Ends([] { RunDoor([] { GetSys({}); }); }));
    std::string log = dir.Read("PORTAL.ERR");
    EXPECT_NE(log.find(report), std::string::npos) << log;
    EXPECT_NE(log.find(why), std::string::npos) << log;
    EXPECT_EQ(dir.Read(LowerName()), bytes);
  }

  std::string LowerName() const {
    std::string name = DropPath();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
  }
};
