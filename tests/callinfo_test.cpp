// CALLINFO.BBS read into the session and written back, through the dispatch
// and the door's exit, from a file the BBS named in lower case.
#include <tuple>

#include "portal/session.h"
#include "tests/fake/drop_file_rows.h"

using namespace portal;

namespace {

// Feeds a 36-line call information file to the door, checks what the session holds after reading
// it, then checks the file handed back. Standard() is the file as the BBS wrote it and
// StandardWrittenBack() the file as it should return. kCallInfo ties both to the file names, and
// the rows of LineCases state only their departures from them. The last tests cover the graphics
// line, files that give no usable port, and a file that is not there. Line numbers in the edits
// count from 1, as in the file's layout.
Lines Standard() {
  return {"JOHN SMITH", "3", "Springfield, IL", "100", "045", "COLOR", "SECRET", "17", "5", "Y", "11:45 12/22/26",
          "1,2", "3", "1000", "250", "7", "555-1234", "12/20/26 19:30", "N", "Z", "12/20/26", "042", "24", "Y",
          "10", "20", "N", "REMOTE", "COM2", "01/01/80", "19200", "N81", "V42BIS", "X", "2", "Y"};
}

// At 12:00, ten minutes in the door (45 left become 35) and fifteen since
// the log-on at 11:45.
Lines StandardWrittenBack() { return WithLines(Standard(), {{5, "35"}, {9, "15"}, {22, "42"}}); }

// The BBS names the file in lower case and the door looks for it in upper case, so the pair of
// names puts every row through the match without regard to case. The first row of LineCases
// expects DropType to equal the 4 that opens this entry.
const DropFormat kCallInfo = {4, "callinfo.bbs", "CALLINFO.BBS", Standard(), StandardWrittenBack(), 10};

class CallInfo : public DropFileTest {};

TEST_F(CallInfo, LineCases) {
  // Eleven digits are more than a 32-bit field holds. The row that uses this expects SecurityLevel
  // to stop at 2147483647 and NodeNumber at 32767, yet the file must get 99999999999 back, so the
  // limited value must not replace the text on the way out.
  const std::string tooBig = "99999999999";
  const DropRow rows[] = {
      {"every line of the layout", {},
       [](const SessionRecord& s) {
         // Turns the numeric fields into text, so that the whole record compares as one list of
         // lines. Leading zeros are lost here, and a flag that is set shows as -1.
         auto d = [](int32_t value) { return std::to_string(value); };
         Lines read = WithLines(Standard(), {{2, "9600"}, {5, "45"}, {22, "42"}});
         // The fields stand in the order of the file's lines, 1 to 36, so a field out of place
         // fails against its neighbour's text. The values are those just read: 45 minutes left and
         // 5 used, not the 35 and 15 that go back at the exit. The log-on minute checked further
         // down is 11 * 60 + 45 = 705.
         EXPECT_EQ((Lines{s.FullName, s.ConnectSpeed, s.City, d(s.SecurityLevel), d(s.StartMinutesLeft),
                          s.GraphicsText, s.Password, d(s.UserRecord), d(s.MinutesUsed), s.CallInfoLine10,
                          s.LogonStamp, s.ConferencesText, d(s.FilesToday), d(s.MaxDailyDownloadK),
                          d(s.DailyDownloadK), d(s.CallInfoLine16), s.HomePhone, s.LastCallStamp, s.ExpertText,
                          s.Protocol, s.NewScanDate, d(s.TimesOn), d(s.PageLength), s.CallInfoLine24, d(s.Uploads),
                          d(s.Downloads), s.CallInfoLine27, s.CallInfoLine28, s.ComPortText, s.BirthDate,
                          s.PortSpeed, s.CallInfoLine32, s.ErrorCorrectText, s.CallInfoLine34, d(s.NodeNumber),
                          s.CallInfoLine36}),
                   read);
         // What the reader makes of them: log-on time and minute, last-call date, colour, ANSI, port, error
         // correction, the local screen, a call on the line, the kind of file.
         EXPECT_EQ((Lines{s.LogonTime, d(s.LogonMinute), s.LastCallDate, d(s.ColorMode), d(s.AnsiMode),
                          d(s.CommPort), d(s.ErrorCorrected), d(s.LocalDisplay), d(s.LocalOnly), d(s.DropType)}),
                   (Lines{"11:45", "705", "12-20-26", "-1", "-1", "2", "0", "-1", "0", "4"}));
       }},
      {"code 5 is a local call", {{2, "5"}},
       [](auto& s) { EXPECT_EQ(std::tie(s.ConnectSpeed, s.LocalOnly), std::tuple("LOCAL", 1)); }, {{2, "5"}}},
      {"a code outside the table is the speed itself", {{2, "7"}}, [](auto& s) { EXPECT_EQ(s.ConnectSpeed, "7"); },
       {{2, "7"}}},
      {"a speed the BBS wrote as text goes back as text", {{2, "2400"}},
       [](auto& s) { EXPECT_EQ(s.ConnectSpeed, "2400"); }, {{2, "2400"}}},
      // Every code both ways: the table's and "6", which real files carry.
      {"code 0", {{2, "0"}}, [](auto& s) { EXPECT_EQ(s.ConnectSpeed, "2400"); }, {{2, "0"}}},
      {"code 1", {{2, "1"}}, [](auto& s) { EXPECT_EQ(s.ConnectSpeed, "300"); }, {{2, "1"}}},
      {"code 2", {{2, "2"}}, [](auto& s) { EXPECT_EQ(s.ConnectSpeed, "1200"); }, {{2, "2"}}},
      {"code 3", {{2, "3"}}, [](auto& s) { EXPECT_EQ(s.ConnectSpeed, "9600"); }, {{2, "3"}}},
      {"code 4", {{2, "4"}}, [](auto& s) { EXPECT_EQ(s.ConnectSpeed, "19200"); }, {{2, "4"}}},
      {"code 6", {{2, "6"}}, [](auto& s) { EXPECT_EQ(s.ConnectSpeed, "38400"); }, {{2, "6"}}},
      {"line 28 local makes the call local, and line 2 says so", {{28, "local"}},
       [](auto& s) { EXPECT_EQ(std::tie(s.ConnectSpeed, s.LocalOnly), std::tuple("LOCAL", 1)); },
       {{28, "local"}, {2, "5"}}},
      {"COM0 is a local call", {{29, "COM0"}},
       [](auto& s) { EXPECT_EQ(std::tie(s.CommPort, s.ConnectSpeed), std::tuple(0, "LOCAL")); },
       {{29, "COM0"}, {2, "5"}}},
      {"a port of digits alone", {{29, "1"}}, [](auto& s) { EXPECT_EQ(s.CommPort, 1); }, {{29, "1"}}},
      {"a 0 alone is a local call", {{29, "0"}}, [](auto& s) { EXPECT_EQ(s.ConnectSpeed, "LOCAL"); },
       {{29, "0"}, {2, "5"}}},
      {.name = "only COLOR exactly is colour",
       .lines = {{6, "Color"}},
       .check = [](auto& s) { EXPECT_EQ(s.ColorMode, 0); },
       .back = {{6, "Color"}},
       .before = [] { CallerSession.ColorMode = true; }},
      {"MNP anywhere on line 33 is error correction", {{33, "V42/MNP5"}},
       [](auto& s) { EXPECT_NE(s.ErrorCorrected, 0); }, {{33, "V42/MNP5"}}},
      {"a lower-case mnp is not", {{33, "mnp"}}, [](auto& s) { EXPECT_EQ(s.ErrorCorrected, 0); }, {{33, "mnp"}}},
      {"an empty line 33 is written empty", {{33, ""}}, [](auto& s) { EXPECT_EQ(s.ErrorCorrectText, ""); },
       {{33, ""}}},
      {.name = "an empty line 31 leaves the port speed as it was",
       .lines = {{31, ""}},
       .check = [](auto& s) { EXPECT_EQ(s.PortSpeed, "57600"); },
       .back = {{31, "57600"}},
       .before = [] { CallerSession.PortSpeed = "57600"; }},
      {"node 0 is node 1", {{35, "0"}}, [](auto& s) { EXPECT_EQ(s.NodeNumber, 1); }, {{35, "1"}}},
      {"an empty line 11 gives no log-on time and no clock", {{11, ""}},
       [](auto& s) { EXPECT_EQ(std::tie(s.LogonTime, s.LogonMinute), std::tuple("", 0)); },
       {{11, ""}, {9, "720"}}},
      {"a one-digit hour", {{11, "9:05 12/22/26"}},
       [](auto& s) { EXPECT_EQ(std::tie(s.LogonTime, s.LogonMinute), std::tuple("9:05", 545)); },
       {{11, "9:05 12/22/26"}, {9, "175"}}},
      {"another last-call date", {{18, "01/02/94 10:15"}}, [](auto& s) { EXPECT_EQ(s.LastCallDate, "01-02-94"); },
       {{18, "01/02/94 10:15"}}},
      {.name = "a 31-line file comes back with 36 lines",
       .check = [](auto& s) { EXPECT_EQ(std::tie(s.PortSpeed, s.NodeNumber), std::tuple("19200", 1)); },
       .back = {{32, ""}, {33, ""}, {34, ""}, {35, "1"}, {36, ""}},
       .cut = 31},
      {.name = "a 30-line file likewise",
       .check = [](auto& s) { EXPECT_EQ(s.PortSpeed, ""); },
       .back = {{31, ""}, {32, ""}, {33, ""}, {34, ""}, {35, "1"}, {36, ""}},
       .cut = 30},
      {.name = "lines after 36 come back as read",
       .lines = {{37, "  more  "}, {38, ""}, {39, "last"}},
       .back = {{37, "  more  "}, {38, ""}, {39, "last"}}},
      {"blanks around a line are trimmed", {{1, "  JOHN SMITH  "}, {2, "3 "}},
       [](auto& s) { EXPECT_EQ(s.FullName, "JOHN SMITH"); }},
      {"bytes of 128 and above pass through", {{1, "J\xc3\xbcrgen"}, {3, "K\x94ln"}},
       [](auto& s) { EXPECT_EQ(s.City, "K\x94ln"); }, {{1, "J\xc3\xbcrgen"}, {3, "K\x94ln"}}},
      {"numbers too big for their fields go back as written", Each({4, 8, 13, 14, 15, 16, 22, 23, 25, 26, 35}, tooBig),
       [](auto& s) { EXPECT_EQ(std::tie(s.SecurityLevel, s.NodeNumber), std::tuple(2147483647, 32767)); },
       Each({4, 8, 13, 14, 15, 16, 22, 23, 25, 26, 35}, tooBig)},
      {.name = "LF alone", .check = [](auto& s) { EXPECT_EQ(s.CallInfoLine36, "Y"); }, .bytes = LfLines},
      {.name = "CR alone", .check = [](auto& s) { EXPECT_EQ(s.CallInfoLine36, "Y"); }, .bytes = CrLines},
      {.name = "CR LF and LF mixed, the last line unterminated",
       .check = [](auto& s) { EXPECT_EQ(s.CallInfoLine36, "Y"); },
       .bytes = MixedLines},
      {.name = "a Ctrl-Z ends the file",
       .bytes = [](const Lines& l) { return CrLfLines(l) + "\x1a" "junk\r\n"; },
       .bytesBack = CrLfLines},
  };
  RunRows(kCallInfo, rows);
}

// Line 6: COLOR, exactly, is an ANSI terminal with colour; the line goes back as it was.
TEST_F(CallInfo, TheGraphicsLineGivesColourAndAnsi) {
  // Both flags are -1 for the exact word and 0 for the rest, including the same word in mixed case
  // and an empty line.
  RunRows(kCallInfo, GraphicsRows(6, {{"COLOR", -1, -1}, {"MONO", 0, 0}, {"Color", 0, 0}, {"", 0, 0}}));
}

// Fewer than 29 lines, or a port line too short: the report names the file
// and the BBS gets its file back untouched.
TEST_F(CallInfo, AFileThatNamesNoPortIsAnErrorThatNamesIt) {
  Lines truncated = Standard();
  truncated.resize(28);
  // The second file has all its lines but only two characters for the port. Both must end in the
  // same error, although one has no port line at all.
  for (const std::string& bytes : {CrLfLines(truncated), CrLfLines(WithLines(Standard(), {{29, "CO"}}))}) {
    // Two runs share one test, so each begins with a restart before its file is written.
    Restart();
    dir.Write("callinfo.bbs", bytes);
    std::string log = FailedRun("callinfo.bbs", "CALLINFO.BBS");
    EXPECT_NE(log.find("ERROR #  5  in Line 20 "), std::string::npos) << log;
    // The search stops at the opening quote because the port text that follows is not the same for
    // the two files.
    EXPECT_NE(log.find("CALLINFO.BBS: the port \""), std::string::npos) << log;
  }
}

TEST_F(CallInfo, AMissingFileIsReportedByTheReader) {
  // No file is written beforehand. The number is 53 here and 5 for a file without a usable port,
  // which tells the two failures apart in the log.
  EXPECT_NE(FailedRun("callinfo.bbs", "CALLINFO.BBS").find("ERROR #  53  in Line 20 "), std::string::npos);
  // The failed run must not leave a new file behind under the name the door looks for.
  EXPECT_FALSE(dir.Exists("CALLINFO.BBS"));
}

}  // namespace
