// DOOR.SYS read into the session and written back, line by line.
#include <functional>

#include "display/display.h"
#include "getsys/getsys.h"
#include "putsys/putsys.h"
#include "tests/fake/session_fixture.h"

using namespace portal;

namespace {

std::vector<std::string> Standard() {
  return {"COM1:", "2400", "8", "1", "19200", "Y", "N", "Y", "N", "JOHN SMITH", "Springfield", "555-1234",
          "555-4321", "SECRET", "100", "042", "12/20/26", "3600", "030", "gr", "24", "N", "1,2", "1", "12/31/27",
          "7", "Z", "10", "20", "0", "1000", "01/01/80", "C:\\BBS", "C:\\BBS\\GEN", "Sam Sysop", "Johnny", "02:00",
          "y", "Y", "Y", "7", "0", "12/20/26", "11:45", "19:30", "100", "0", "123", "456", "A comment", "3", "9"};
}

// The standard file as it comes back: plain decimal numbers, the date in the
// door's form, the minutes left now (30), graphics upper-cased, exact "Y" only.
std::vector<std::string> StandardWrittenBack() {
  std::vector<std::string> lines = Standard();
  lines[15] = "42";
  lines[16] = "12-20-26";
  lines[18] = "30";
  lines[19] = "GR";
  lines[37] = "N";
  return lines;
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// A test calls Read, looks at or changes CallerSession, then calls WrittenBack. The session is the
// only link between reader and writer, so a change made in between is what the written file must
// show.
class DoorSys : public SessionTest {
 protected:
  void Read(const std::vector<std::string>& lines) {
    dir.Write("door.sys", CrLf(lines));
    CallerSession.DropPath = "DOOR.SYS";
    CallerSession.AnsiMode = false;
    GetDoorSys();
  }

  std::vector<std::string> WrittenBack() {
    // Needs an earlier Read, which sets the path and fills the session. It can be called again
    // after a further change, as the test of the sysop's keys does.
    PutDoorSys();
    DosTextFile f = DosOpenInput("DOOR.SYS");
    return f.lines;
  }
};

// The values differ from line to line where the format allows it, so a field filled from a
// neighbouring line shows up.
TEST_F(DoorSys, EveryLineReadAndWrittenBack) {
  Read(Standard());
  const SessionRecord& s = CallerSession;
  EXPECT_EQ(s.DropType, 3);
  EXPECT_EQ(s.CommPort, 1);
  EXPECT_EQ(s.ConnectSpeed, "2400");
  EXPECT_EQ(s.NodeNumber, 1);
  EXPECT_EQ(s.LocalDisplay, -1);
  EXPECT_EQ(s.PrinterOn, 0);
  EXPECT_EQ(s.PageBell, -1);
  EXPECT_EQ(s.FullName, "JOHN SMITH");
  EXPECT_EQ(s.SecurityLevel, 100);
  EXPECT_EQ(s.TimesOn, 42);
  EXPECT_EQ(s.LastCallDate, "12-20-26");
  EXPECT_EQ(s.StartMinutesLeft, 30);
  EXPECT_EQ(s.GraphicsText, "GR");
  EXPECT_EQ(s.ColorMode, -1);
  EXPECT_EQ(s.AnsiMode, -1);
  EXPECT_EQ(s.ErrorCorrected, 0);
  EXPECT_EQ(s.LogonTime, "11:45");
  // 11 * 60 + 45 = 705 minutes since midnight.
  EXPECT_EQ(s.LogonMinute, 705);
  EXPECT_EQ(s.MessagesLeft, 9);
  CallerSession.MinutesLeft = 30;
  EXPECT_EQ(WrittenBack(), StandardWrittenBack());
}

// One change to the standard file and its two effects: on the session, and on the file written
// from it. An empty back means the change leaves no trace in the file, as with trimmed blanks.
struct LineCase {
  const char* name;
  std::function<void(std::vector<std::string>&)> edit;
  std::function<void()> check;                        // on the session after reading
  std::function<void(std::vector<std::string>&)> back;  // the written file, from the standard one
};

TEST_F(DoorSys, LineCases) {
  const LineCase cases[] = {
      {"COM0: is a local call",
       [](auto& l) { l[0] = "COM0:"; },
       [] {
         EXPECT_EQ(CallerSession.CommPort, 0);
         EXPECT_EQ(CallerSession.ConnectSpeed, "LOCAL");
         EXPECT_EQ(CallerSession.LocalOnly, 1);
       },
       [](auto& l) { l[0] = "COM0:"; }},
      {"COM16: is a local call too", [](auto& l) { l[0] = "COM16:"; },
       [] { EXPECT_EQ(CallerSession.ConnectSpeed, "LOCAL"); }, [](auto& l) { l[0] = "COM16:"; }},
      {"COM12: is port 12", [](auto& l) { l[0] = "COM12:"; }, [] { EXPECT_EQ(CallerSession.CommPort, 12); },
       [](auto& l) { l[0] = "COM12:"; }},
      {"digits alone name the port", [](auto& l) { l[0] = "2"; }, [] { EXPECT_EQ(CallerSession.CommPort, 2); },
       [](auto& l) { l[0] = "2"; }},
      {"a 0 alone is a local call", [](auto& l) { l[0] = "0"; },
       [] { EXPECT_EQ(CallerSession.ConnectSpeed, "LOCAL"); }, [](auto& l) { l[0] = "0"; }},
      {"NG turns colour off", [](auto& l) { l[19] = "NG"; }, [] { EXPECT_EQ(CallerSession.ColorMode, 0); },
       [](auto& l) { l[19] = "NG"; }},
      {"RIP turns colour on", [](auto& l) { l[19] = "rip"; }, [] { EXPECT_EQ(CallerSession.ColorMode, -1); },
       [](auto& l) { l[19] = "RIP"; }},
      {"a lower-case y is not on",
       [](auto& l) { l[5] = l[6] = l[7] = l[8] = "y"; },
       [] {
         // All four flag lines hold "y", and each goes back as "N" because the flag, not the text,
         // is written.
         EXPECT_EQ(CallerSession.LocalDisplay, 0);
         EXPECT_EQ(CallerSession.CallerAlarm, 0);
       },
       [](auto& l) { l[5] = l[6] = l[7] = l[8] = "N"; }},
      {"an exact Y on line 38 is error correction", [](auto& l) { l[37] = "Y"; },
       [] { EXPECT_NE(CallerSession.ErrorCorrected, 0); }, [](auto& l) { l[37] = "Y"; }},
      {"a four-digit year", [](auto& l) { l[16] = "12/31/1993"; },
       [] { EXPECT_EQ(CallerSession.LastCallDate, "12-31-93"); }, [](auto& l) { l[16] = "12-31-93"; }},
      {"another date", [](auto& l) { l[16] = "01/02/94"; }, [] { EXPECT_EQ(CallerSession.LastCallDate, "01-02-94"); },
       [](auto& l) { l[16] = "01-02-94"; }},
      {"one-digit month and day", [](auto& l) { l[16] = "1/2/26"; },
       [] { EXPECT_EQ(CallerSession.LastCallDate, "01-02-26"); }, [](auto& l) { l[16] = "01-02-26"; }},
      {"a one-digit day, dashes", [](auto& l) { l[16] = "12-5-2026"; },
       [] { EXPECT_EQ(CallerSession.LastCallDate, "12-05-26"); }, [](auto& l) { l[16] = "12-05-26"; }},
      {"an empty date", [](auto& l) { l[16] = ""; }, [] { EXPECT_EQ(CallerSession.LastCallDate, "--"); },
       [](auto& l) { l[16] = "--"; }},
      {"an empty log-on time is the clock's",
       [](auto& l) { l[43] = ""; },
       [] {
         // The fake clock stands at 12:00, so the time is filled in and written back in place of
         // the empty line: 12 * 60 = 720.
         EXPECT_EQ(CallerSession.LogonTime, "12:00");
         EXPECT_EQ(CallerSession.LogonMinute, 720);
       },
       [](auto& l) { l[43] = "12:00"; }},
      {"a one-digit hour", [](auto& l) { l[43] = "9:05"; }, [] { EXPECT_EQ(CallerSession.LogonMinute, 545); },
       [](auto& l) { l[43] = "9:05"; }},
      {"blanks around a line are trimmed", [](auto& l) { l[9] = "  JOHN SMITH  "; },
       [] { EXPECT_EQ(CallerSession.FullName, "JOHN SMITH"); }, [](auto&) {}},
      {"numbers round half to even",
       [](auto& l) {
         // The halves pick out the rounding rule: 2.5 goes down to 2 and 3.5 up to 4, both to the
         // even neighbour, and -1.5 goes to -2. Exponents are read too, so "1e2" is 100.
         l[14] = "2.5";
         l[27] = "3.5";
         l[28] = "-1.5";
         l[40] = "1e2";
       },
       [] {
         EXPECT_EQ(CallerSession.SecurityLevel, 2);
         EXPECT_EQ(CallerSession.Uploads, 4);
         EXPECT_EQ(CallerSession.Downloads, -2);
         EXPECT_EQ(CallerSession.DefaultColor, 100);
       },
       [](auto& l) {
         // The rounded numbers go back, not the text, since these values fit their fields.
         l[14] = "2";
         l[27] = "4";
         l[28] = "-2";
         l[40] = "100";
       }},
      {"a number too big for 16 bits is held at the limit and goes back as written",
       [](auto& l) {
         l[15] = "99999";
         l[40] = "-99999";
       },
       [] {
         // 16-bit fields hold -32768 to 32767. The session keeps the nearest limit instead of
         // wrapping: 99999 would wrap to -31073.
         EXPECT_EQ(CallerSession.TimesOn, 32767);
         EXPECT_EQ(CallerSession.DefaultColor, -32768);
       },
       [](auto& l) {
         // The text read is kept for a value that did not fit, so the BBS does not get its count
         // back cut to 32767.
         l[15] = "99999";
         l[40] = "-99999";
       }},
      {"a count too big for 32 bits likewise",
       [](auto& l) {
         l[27] = "4294967295";
         l[28] = "-123456789012345678901";
         l[47] = "1e12";
       },
       [] {
         EXPECT_EQ(CallerSession.Uploads, 2147483647);
         // Written as a subtraction because 2147483648 does not fit an int, so the lowest value
         // cannot be spelled as one negated literal.
         EXPECT_EQ(CallerSession.Downloads, -2147483647 - 1);
         EXPECT_EQ(CallerSession.UploadK, 2147483647);
       },
       [](auto& l) {
         // Even "1e12" returns in its own spelling, unlike the "1e2" above, which fits and goes
         // back as "100".
         l[27] = "4294967295";
         l[28] = "-123456789012345678901";
         l[47] = "1e12";
       }},
      {"text that starts with a number", [](auto& l) { l[3] = " 12abc"; },
       [] { EXPECT_EQ(CallerSession.NodeNumber, 12); }, [](auto& l) { l[3] = "12"; }},
  };
  for (const LineCase& c : cases) {
    // CallerSession is global, so without this a field set by one case could satisfy the next.
    ResetSession();
    std::vector<std::string> lines = Standard();
    c.edit(lines);
    Read(lines);
    c.check();
    CallerSession.MinutesLeft = 30;
    std::vector<std::string> expected = StandardWrittenBack();
    // Applied to the list that is already normalised, so a case states only how it differs from
    // the usual result.
    c.back(expected);
    EXPECT_EQ(WrittenBack(), expected) << c.name;
  }
}

// Line 20: GR and RIP, in any case, are an ANSI terminal with colour; the
// line goes back upper-cased whatever it gave.
TEST_F(DoorSys, TheGraphicsLineGivesColourAndAnsi) {
  const struct {
    const char* line;
    // Expected in both ColorMode and AnsiMode, as this format has no value that gives one without
    // the other. The whole word must match: "GRAPHICS" starts with GR and is off.
    int16_t on;
  } cases[] = {{"GR", -1}, {"gr", -1}, {"RIP", -1}, {"Rip", -1}, {" GR ", -1},
               {"NG", 0},  {"ng", 0},  {"7E1", 0},  {"", 0},     {"GRAPHICS", 0}};
  for (const auto& c : cases) {
    ResetSession();
    std::vector<std::string> lines = Standard();
    lines[19] = c.line;
    Read(lines);
    // The vectors show both values in one failure. The outer parentheses are needed because the
    // macro would split its arguments at the comma inside the braces.
    EXPECT_EQ((std::vector<int16_t>{CallerSession.ColorMode, CallerSession.AnsiMode}),
              (std::vector<int16_t>{c.on, c.on}))
        << '"' << c.line << '"';
    CallerSession.MinutesLeft = 30;
    std::vector<std::string> expected = StandardWrittenBack();
    // Blanks go as well: " GR " comes back as "GR", and an empty line stays empty.
    expected[19] = UpperCase(Trim(c.line));
    EXPECT_EQ(WrittenBack(), expected) << '"' << c.line << '"';
  }
}

TEST_F(DoorSys, AValueTheDoorChangedGoesBackInDecimal) {
  std::vector<std::string> lines = Standard();
  // Twice the 32-bit range, so the level is held at 2147483647 and the text is remembered.
  lines[14] = "4294967295";
  Read(lines);
  EXPECT_EQ(CallerSession.SecurityLevel, 2147483647);
  SysopKey(ScanKey(0x4D));  // one level more: held at the limit, so unchanged
  // The text goes back as long as the session still holds the value it was read as, even after a
  // key press that could not raise it.
  EXPECT_EQ(WrittenBack()[14], "4294967295");
  SysopKey(ScanKey(0x4B));
  // One less than the limit is a real change, so the remembered text gives way: 2147483647 - 1.
  EXPECT_EQ(WrittenBack()[14], "2147483646");
}

// The directory lines end the file early only when nothing after them held text.
TEST_F(DoorSys, LinesThatHeldTextAreNeverDropped) {
  const struct {
    const char* name;
    std::function<void(std::vector<std::string>&)> edit;
    size_t written;
  } cases[] = {
      {"a 31-line file comes back with 32 lines", [](auto& l) { l.resize(31); }, 32},
      {"an empty line 33 with text after it", [](auto& l) { l[32] = ""; }, 52},
      {"an empty line 34 with text after it", [](auto& l) { l[33] = ""; }, 52},
      {"an empty line 33 and nothing after it", [](auto& l) { l.resize(33), l[32] = ""; }, 32},
      {"empty from line 34 on", [](auto& l) { std::fill(l.begin() + 33, l.end(), ""); }, 33},
      {"empty from line 33 on but for the alias on line 36",
       [](auto& l) {
         std::fill(l.begin() + 32, l.end(), "");
         l[35] = "Johnny";
       },
       36},
  };
  for (const auto& c : cases) {
    ResetSession();
    std::vector<std::string> lines = Standard();
    c.edit(lines);
    Read(lines);
    CallerSession.MinutesLeft = 30;
    std::vector<std::string> back = WrittenBack();
    // A fatal check, since comparing line by line means little once the count is wrong.
    ASSERT_EQ(back.size(), c.written) << c.name;
    std::vector<std::string> expected = StandardWrittenBack();
    for (size_t i = 32; i < back.size() && i < lines.size(); ++i) {
      if (lines[i].empty()) continue;
      EXPECT_EQ(back[i], expected[i]) << c.name << ", line " << i + 1;
    }
  }
}

TEST_F(DoorSys, LinesAfterTheFormatsOwnComeBackAsRead) {
  std::vector<std::string> lines = Standard();
  lines.insert(lines.end(), {"  an extra line  ", "", "and another"});
  Read(lines);
  CallerSession.MinutesLeft = 30;
  std::vector<std::string> expected = StandardWrittenBack();
  expected.insert(expected.end(), {"  an extra line  ", "", "and another"});
  EXPECT_EQ(WrittenBack(), expected);
  lines[32] = lines[33] = "";  // even where the directory lines would end the file
  Read(lines);
  // 52 lines of the format and 3 extra ones. Text in the extra lines counts as text after the
  // directories, so nothing is cut.
  EXPECT_EQ(WrittenBack().size(), 55u);
}

TEST_F(DoorSys, LfOnlyLineEndsReadTheSame) {
  std::string lfOnly;
  for (const std::string& l : Standard()) lfOnly += l + "\n";
  dir.Write("door.sys", lfOnly);
  // Done by hand because Read would write the file with CR LF.
  CallerSession.DropPath = "DOOR.SYS";
  GetDoorSys();
  // On the last line, so it is right only if each LF ended exactly one line.
  EXPECT_EQ(CallerSession.MessagesLeft, 9);
  EXPECT_EQ(CallerSession.FullName, "JOHN SMITH");
}

TEST_F(DoorSys, MinutesLeftAfterTwelveMinutesInTheDoor) {
  Read(Standard());
  SessionRecord& s = CallerSession;
  s.StartMinute = 12 * 60;
  Fake.SetTime(12, 12, 0);
  // Brings MinutesLeft up to date from the clock: 30 at the start less 12 gone is the 18 expected
  // below. Without this call the writer would not see the time that passed.
  StatusLine();
  EXPECT_EQ(WrittenBack()[18], "18");
}

TEST_F(DoorSys, AShortPortLineIsARunTimeError) {
  for (const char* port : {"CO", "1a", ""}) {
    Restart();
    // Reports are added to the end of the log, so the previous port's entry would satisfy the
    // search for the error number even if this one logged nothing.
    unlink(dir.At("PORTAL.ERR").c_str());
    std::vector<std::string> lines = Standard();
    lines[0] = port;
    dir.Write("door.sys", CrLf(lines));
    CallerSession.DropPath = "DOOR.SYS";
    // RunDoor is needed here to turn the fault into a report. A missing file, tested next, is
    // reported by the reader itself, so that test calls GetDoorSys alone.
    EXPECT_TRUE(Ends([] { RunDoor(GetDoorSys); })) << port;
    EXPECT_NE(dir.Read("PORTAL.ERR").find("ERROR #  5  in Line 30 "), std::string::npos) << port;
    EXPECT_NE(dir.Read("PORTAL.ERR").find("DOOR.SYS: the port \"" + std::string(port) + "\" names no port"),
              std::string::npos);
  }
}

TEST_F(DoorSys, AMissingFileIsReportedByTheReader) {
  CallerSession.DropPath = "DOOR.SYS";
  EXPECT_TRUE(Ends([] { GetDoorSys(); }));
  EXPECT_EQ(Fake.pausedSeconds, 4 + 2) << "the reader's 4 seconds, then the report's 2";
  EXPECT_NE(dir.Read("PORTAL.ERR").find("ERROR #  53  in Line 30 "), std::string::npos);
}

}  // namespace
