// DORINFOx.DEF read into the session and written back, line by line.
#include <tuple>

#include "portal/session.h"
#include "tests/fake/drop_file_rows.h"

using namespace portal;

namespace {

// The second list is the file expected back. It equals the first because plain numbers, a known
// port and 60 minutes with no time gone all return as they came. A row's own back entries replace
// lines of it, counted from 1.
const DropFormat kDorInfo = {
    6,
    "dorinfo1.def",
    "DORINFO1.DEF",
    {"Handle Test BBS", "Sam", "Sysop", "COM1", "2400 BAUD,N,8,1", "0", "JOHN", "SMITH", "Springfield", "1", "100",
     "60"},
    {"Handle Test BBS", "Sam", "Sysop", "COM1", "2400 BAUD,N,8,1", "0", "JOHN", "SMITH", "Springfield", "1", "100",
     "60"},
};

// Needs nothing beyond the base: unlike DOOR32.SYS, this format names its port as text and hands
// over no descriptor.
class DorInfo : public DropFileTest {};

TEST_F(DorInfo, LineCases) {
  const DropRow rows[] = {
      {"the standard file", {},
       [](const SessionRecord& s) {
         EXPECT_EQ(std::tie(s.DropBbsName, s.DropSysopFirst, s.DropSysopLast),
                   std::tuple("Handle Test BBS", "Sam", "Sysop"));
         EXPECT_EQ(std::tie(s.ComPortText, s.CommPort, s.LocalOnly), std::tuple("COM1", 1, 0));
         EXPECT_EQ(std::tie(s.BaudLine, s.ConnectSpeed, s.PortSpeed),
                   std::tuple("2400 BAUD,N,8,1", "2400", "2400"));
         EXPECT_EQ(s.RecordLockingText, "0");
         EXPECT_EQ(std::tie(s.FirstName, s.LastName, s.FullName, s.City),
                   std::tuple("JOHN", "SMITH", "JOHN SMITH", "Springfield"));
         EXPECT_EQ(std::tie(s.GraphicsText, s.ColorMode, s.AnsiMode), std::tuple("1", -1, -1));
         EXPECT_EQ(std::tie(s.SecurityLevel, s.StartMinutesLeft, s.TrailingLineText), std::tuple(100, 60, ""));
         // what the file does not say
         EXPECT_EQ(std::tie(s.NodeNumber, s.LocalDisplay, s.TimesOn, s.LastCallDate),
                   std::tuple(1, -1, 1, "01-01-80"));
         // The clock of the test stands at 12:00, 720 minutes after midnight, and fills in what
         // the format lacks.
         EXPECT_EQ(std::tie(s.LogonTime, s.LogonMinute), std::tuple("12:00", 720));
       }},
      {.name = "the node from a name in a lower-case folder",
       .check = [](auto& s) { EXPECT_EQ(s.NodeNumber, 2); },
       .onDisk = "bbs/node2/dorinfo2.def",
       .dropPath = "BBS\\NODE2\\DORINFO2.DEF"},
      {.name = "a letter for the node is node 1",
       .check = [](auto& s) { EXPECT_EQ(s.NodeNumber, 1); },
       .onDisk = "dorinfoa.def",
       .dropPath = "DORINFOA.DEF"},
      {.name = "a name without a node is node 1",
       .check = [](auto& s) { EXPECT_EQ(s.NodeNumber, 1); },
       .onDisk = "node3/dorinfo.def",
       .dropPath = "NODE3\\DORINFO.DEF"},
      {.name = "COM0 is a local call",
       .lines = {{4, "COM0"}},
       .check =
           [](auto& s) {
             EXPECT_EQ(std::tie(s.CommPort, s.LocalOnly), std::tuple(0, 1));
             EXPECT_EQ(std::tie(s.ConnectSpeed, s.PortSpeed), std::tuple("LOCAL", "LOCAL"));
           },
       .back = {{4, "COM0"}}},
      {"a local call's port line goes back as COM0", {{4, "0"}}, [](auto& s) { EXPECT_EQ(s.LocalOnly, 1); },
       {{4, "COM0"}}},
      {"so does COM16's", {{4, "COM16"}}, [](auto& s) { EXPECT_EQ(s.CommPort, 0); }, {{4, "COM0"}}},
      {"COM2 is port 2", {{4, "COM2"}}, [](auto& s) { EXPECT_EQ(s.CommPort, 2); }, {{4, "COM2"}}},
      {"digits alone name the port", {{4, "3"}}, [](auto& s) { EXPECT_EQ(s.CommPort, 3); }, {{4, "3"}}},
      {.name = "a speed line of the speed alone",
       .lines = {{5, "57600"}},
       .check = [](auto& s) { EXPECT_EQ(std::tie(s.ConnectSpeed, s.PortSpeed), std::tuple("57600", "57600")); },
       .back = {{5, "57600"}}},
      {"another speed", {{5, "19200 BAUD,N,8,1"}}, [](auto& s) { EXPECT_EQ(s.PortSpeed, "19200"); },
       {{5, "19200 BAUD,N,8,1"}}},
      {"graphics 0 is no colour", {{10, "0"}}, [](auto& s) { EXPECT_EQ(s.ColorMode, 0); }, {{10, "0"}}},
      {"empty graphics is colour", {{10, ""}}, [](auto& s) { EXPECT_EQ(s.ColorMode, -1); }, {{10, ""}}},
      {.name = "names in any case, and an empty last name",
       .lines = {{7, "john"}, {8, ""}},
       .check = [](auto& s) { EXPECT_EQ(std::tie(s.FullName, s.LastName), std::tuple("john ", "")); },
       .back = {{7, "john"}, {8, ""}}},
      {"line 13 with text comes back", {{13, "-1"}}, [](auto& s) { EXPECT_EQ(s.TrailingLineText, "-1"); },
       {{13, "-1"}}},
      {.name = "a blank line 13 ends the file after line 12", .lines = {{13, "   "}}},
      {.name = "lines after line 13 come back as read",
       .lines = {{14, "  an extra line  "}, {15, "and another"}},
       .back = {{14, "  an extra line  "}, {15, "and another"}}},
      {.name = "the minutes left after 15 in the door",
       .back = {{12, "45"}},
       .during = [] { Fake.SetTime(12, 15, 0); }},
      {.name = "the sysop's level", .back = {{11, "101"}}, .during = [] { SysopKey(ScanKey(0x4D)); }},
      {"a count too big for its field goes back as written", {{12, "99999"}},
       [](auto& s) { EXPECT_EQ(s.StartMinutesLeft, 32767); }, {{12, "99999"}}},
      {"trailing blanks are trimmed", {{1, "  Handle Test BBS  "}},
       [](auto& s) { EXPECT_EQ(s.DropBbsName, "Handle Test BBS"); }},
      {"bytes of 128 and above pass through", {{7, "J\xc3\x96RG"}, {9, "\x99rebro"}},
       [](auto& s) { EXPECT_EQ(s.FullName, "J\xc3\x96RG SMITH"); }, {{7, "J\xc3\x96RG"}, {9, "\x99rebro"}}},
      {.name = "LF line ends", .check = [](auto& s) { EXPECT_EQ(s.StartMinutesLeft, 60); }, .bytes = LfLines},
      {.name = "mixed line ends, the last unterminated",
       .check = [](auto& s) { EXPECT_EQ(s.StartMinutesLeft, 60); },
       .bytes = MixedLines},
  };
  RunRows(kDorInfo, rows);
}

// Line 10: 0 is plain text, 1 and 2 an ANSI terminal, anything else colour
// without it; the line goes back as it was.
TEST_F(DorInfo, TheGraphicsLineGivesColourAndAnsi) {
  // Each entry is the text, then ColorMode, then AnsiMode. "3" and the empty line tell the two
  // apart: colour is on and ANSI off, which DOOR.SYS has no value for.
  RunRows(kDorInfo, GraphicsRows(10, {{"0", 0, 0}, {"1", -1, -1}, {"2", -1, -1}, {"3", -1, 0}, {"", -1, 0}}));
}

TEST_F(DorInfo, APortLineThatNamesNoPortIsARunTimeError) {
  const struct {
    const char* name;
    // The line feeds fill both files up to 12 lines (5 + 7 and 4 + 8), so the reader cannot
    // stumble over the end of the file and the port must be what stops it.
    std::string bytes;
    const char* port;
  } cases[] = {
      {"a short port line", CrLfLines({"BBS", "Sam", "Sysop", "CO", "2400 BAUD,N,8,1"}) + std::string(7, '\n'), "CO"},
      {"a port of a digit and a letter", CrLfLines({"BBS", "Sam", "Sysop", "1a"}) + std::string(8, '\n'), "1a"},
  };
  for (const auto& c : cases) {
    // The case before ended the door and left its state behind, so the next begins from a new
    // start.
    Restart();
    dir.Write("dorinfo1.def", c.bytes);
    std::string log = FailedRun("dorinfo1.def", "DORINFO1.DEF");
    // 5 is "Illegal Function Call", and 40 is the location of this reader, as 30 is that of
    // DOOR.SYS.
    EXPECT_NE(log.find("ERROR #  5  in Line 40 "), std::string::npos) << c.name;
    EXPECT_NE(log.find("DORINFO1.DEF: the port \"" + std::string(c.port) + "\" names no port"), std::string::npos)
        << c.name;
  }
}

TEST_F(DorInfo, AMissingFileIsReportedByTheReader) {
  // The same location as for a bad port, so only the error number tells the two apart: 53 is "File
  // not found".
  EXPECT_NE(FailedRun("dorinfo1.def", "DORINFO1.DEF").find("ERROR #  53  in Line 40 "), std::string::npos);
  EXPECT_EQ(Fake.pausedSeconds, 4 + 2) << "the reader's 4 seconds, then the report's 2";
}

}  // namespace
