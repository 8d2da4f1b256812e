// CALLINFO.BBS read into the session and written back, through the dispatch
// and the door's exit, from a file the BBS named in lower case.
#include "tests/fake/drop_file_fixture.h"

namespace {

Lines Standard() {
  return {"JOHN SMITH", "3", "Springfield, IL", "100", "045", "COLOR", "SECRET", "17", "5", "Y", "11:45 12/22/26",
          "1,2", "3", "1000", "250", "7", "555-1234", "12/20/26 19:30", "N", "Z", "12/20/26", "042", "24", "Y",
          "10", "20", "N", "REMOTE", "COM2", "01/01/80", "19200", "N81", "V42BIS", "X", "2", "Y"};
}

// At 12:00, ten minutes in the door (45 left become 35) and fifteen since
// the log-on at 11:45.
Lines StandardWrittenBack() {
  Lines l = Standard();
  l[4] = "35";
  l[8] = "15";
  l[21] = "42";
  return l;
}

std::vector<DropFileCase> Cases() {
  std::vector<DropFileCase> cases = {
      {"every line of the layout", Same,
       [] {
         const SessionRecord& s = CallerSession;
         auto d = [](int32_t value) { return std::to_string(value); };
         Lines read = Standard();
         read[1] = "9600", read[4] = "45", read[21] = "42";
         EXPECT_EQ((Lines{s.FullName, s.ConnectSpeed, s.City, d(s.SecurityLevel), d(s.StartMinutesLeft),
                          s.GraphicsText, s.Password, d(s.UserRecord), d(s.MinutesUsed), s.CallInfoLine10,
                          s.LogonStamp, s.ConferencesText, d(s.FilesToday), d(s.MaxDailyDownloadK),
                          d(s.DailyDownloadK), d(s.CallInfoLine16), s.HomePhone, s.LastCallStamp, s.ExpertText,
                          s.Protocol, s.NewScanDate, d(s.TimesOn), d(s.PageLength), s.CallInfoLine24, d(s.Uploads),
                          d(s.Downloads), s.CallInfoLine27, s.CallInfoLine28, s.ComPortText, s.BirthDate,
                          s.PortSpeed, s.CallInfoLine32, s.ErrorCorrectText, s.CallInfoLine34, d(s.NodeNumber),
                          s.CallInfoLine36}),
                   read);
         // What the reader makes of them: log-on time and minute, last-call date, colour, port, error
         // correction, the local screen, a call on the line, the kind of file.
         EXPECT_EQ((Lines{s.LogonTime, d(s.LogonMinute), s.LastCallDate, d(s.ColorMode), d(s.CommPort),
                          d(s.ErrorCorrected), d(s.LocalDisplay), d(s.LocalOnly), d(s.DropType)}),
                   (Lines{"11:45", "705", "12-20-26", "-1", "2", "0", "-1", "0", "4"}));
       },
       Same},
      {"code 5 is a local call", [](Lines& l) { l[1] = "5"; },
       [] {
         EXPECT_EQ(CallerSession.ConnectSpeed, "LOCAL");
         EXPECT_EQ(CallerSession.LocalOnly, 1);
       }},
      {"a code outside the table is the speed itself", [](Lines& l) { l[1] = "7"; },
       [] { EXPECT_EQ(CallerSession.ConnectSpeed, "7"); }},
      {"a speed the BBS wrote as text goes back as text", [](Lines& l) { l[1] = "2400"; },
       [] { EXPECT_EQ(CallerSession.ConnectSpeed, "2400"); }},
      {"line 28 local makes the call local, and line 2 says so", [](Lines& l) { l[27] = "local"; },
       [] {
         EXPECT_EQ(CallerSession.ConnectSpeed, "LOCAL");
         EXPECT_EQ(CallerSession.LocalOnly, 1);
       },
       [](Lines& l) { l[27] = "local", l[1] = "5"; }},
      {"COM0 is a local call", [](Lines& l) { l[28] = "COM0"; },
       [] {
         EXPECT_EQ(CallerSession.CommPort, 0);
         EXPECT_EQ(CallerSession.ConnectSpeed, "LOCAL");
       },
       [](Lines& l) { l[28] = "COM0", l[1] = "5"; }},
      {"a port of digits alone", [](Lines& l) { l[28] = "1"; }, [] { EXPECT_EQ(CallerSession.CommPort, 1); }},
      {"a 0 alone is a local call", [](Lines& l) { l[28] = "0"; },
       [] { EXPECT_EQ(CallerSession.ConnectSpeed, "LOCAL"); }, [](Lines& l) { l[28] = "0", l[1] = "5"; }},
      {"only COLOR exactly is colour", [](Lines& l) { l[5] = "Color"; },
       [] { EXPECT_EQ(CallerSession.ColorMode, 0); }},
      {"MNP anywhere on line 33 is error correction", [](Lines& l) { l[32] = "V42/MNP5"; },
       [] { EXPECT_NE(CallerSession.ErrorCorrected, 0); }},
      {"a lower-case mnp is not", [](Lines& l) { l[32] = "mnp"; },
       [] { EXPECT_EQ(CallerSession.ErrorCorrected, 0); }},
      {"an empty line 33 is written empty", [](Lines& l) { l[32] = ""; },
       [] { EXPECT_EQ(CallerSession.ErrorCorrectText, ""); }},
      {"an empty line 31 leaves the port speed as it was",
       [](Lines& l) {
         l[30] = "";
         CallerSession.PortSpeed = "57600";
       },
       [] { EXPECT_EQ(CallerSession.PortSpeed, "57600"); }, [](Lines& l) { l[30] = "57600"; }},
      {"node 0 is node 1", [](Lines& l) { l[34] = "0"; }, [] { EXPECT_EQ(CallerSession.NodeNumber, 1); },
       [](Lines& l) { l[34] = "1"; }},
      {"an empty line 11 gives no log-on time and no clock", [](Lines& l) { l[10] = ""; },
       [] {
         EXPECT_EQ(CallerSession.LogonTime, "");
         EXPECT_EQ(CallerSession.LogonMinute, 0);
       },
       [](Lines& l) { l[10] = "", l[8] = "720"; }},
      {"a one-digit hour", [](Lines& l) { l[10] = "9:05 12/22/26"; },
       [] {
         EXPECT_EQ(CallerSession.LogonTime, "9:05");
         EXPECT_EQ(CallerSession.LogonMinute, 545);
       },
       [](Lines& l) { l[10] = "9:05 12/22/26", l[8] = "175"; }},
      {"another last-call date", [](Lines& l) { l[17] = "01/02/94 10:15"; },
       [] { EXPECT_EQ(CallerSession.LastCallDate, "01-02-94"); }},
      {"a 31-line file comes back with 36 lines", [](Lines& l) { l.resize(31); },
       [] {
         EXPECT_EQ(CallerSession.PortSpeed, "19200");
         EXPECT_EQ(CallerSession.NodeNumber, 1);
       },
       [](Lines& l) { l.resize(31), l.resize(36), l[34] = "1"; }},
      {"a 30-line file likewise", [](Lines& l) { l.resize(30); }, [] { EXPECT_EQ(CallerSession.PortSpeed, ""); },
       [](Lines& l) { l.resize(30), l.resize(36), l[34] = "1"; }},
      {"lines after 36 come back as read", [](Lines& l) { l.insert(l.end(), {"  more  ", "", "last"}); }, [] {}},
      {"blanks around a line are trimmed",
       [](Lines& l) {
         l[0] = "  JOHN SMITH  ";
         l[1] = "3 ";
       },
       [] { EXPECT_EQ(CallerSession.FullName, "JOHN SMITH"); }, Same},
      {"bytes of 128 and above pass through", [](Lines& l) { l[0] = "J\xc3\xbcrgen", l[2] = "K\x94ln"; },
       [] { EXPECT_EQ(CallerSession.City, "K\x94ln"); }},
      {"numbers too big for their fields go back as written",
       [](Lines& l) {
         for (size_t n : {4, 8, 13, 14, 15, 16, 22, 23, 25, 26, 35}) l[n - 1] = "99999999999";
       },
       [] {
         EXPECT_EQ(CallerSession.SecurityLevel, 2147483647);
         EXPECT_EQ(CallerSession.NodeNumber, 32767);
       }},
      {"LF alone", Same, [] { EXPECT_EQ(CallerSession.CallInfoLine36, "Y"); }, Same, LfAlone},
      {"CR alone", Same, [] { EXPECT_EQ(CallerSession.CallInfoLine36, "Y"); }, Same,
       [](const Lines& l) { return Joined(l, "\r"); }},
      {"CR LF and LF mixed, the last line unterminated", Same,
       [] { EXPECT_EQ(CallerSession.CallInfoLine36, "Y"); }, Same, MixedUnterminated},
      {"a Ctrl-Z ends the file", Same, [] {}, Same, [](const Lines& l) { return CrLf(l) + "\x1a" "junk\r\n"; }},
  };
  // Every code both ways: the table's and "6", which real files carry.
  for (auto [code, speed] : {std::pair{"0", "2400"}, {"1", "300"}, {"2", "1200"}, {"3", "9600"}, {"4", "19200"},
                             {"6", "38400"}}) {
    cases.push_back({std::string("code ") + code, [code = code](Lines& l) { l[1] = code; },
                     [speed = speed] { EXPECT_EQ(CallerSession.ConnectSpeed, speed); }});
  }
  return cases;
}

class CallInfo : public DropFileTest {
 protected:
  std::string DropPath() const override { return "CALLINFO.BBS"; }
};

TEST_F(CallInfo, DropFileCases) {
  for (const DropFileCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    Restart();
    CallerSession.LocalDisplay = false;  // the reader turns it on
    RunCase(c, Standard(), StandardWrittenBack());
  }
}

// Fewer than 29 lines, or a port line too short: the report names the file
// and the BBS gets its file back untouched.
TEST_F(CallInfo, AFileThatNamesNoPortIsAnErrorThatNamesIt) {
  Lines shortPort = Standard();
  shortPort[28] = "CO";
  Lines truncated = Standard();
  truncated.resize(28);
  for (const std::string& bytes : {std::string(), CrLf(truncated), CrLf(shortPort),
                                   std::string("\x00\x01\xfe\xff\x80 binary \x00\x1b", 16)}) {
    Restart();
    ExpectReported(bytes, "ERROR #  5  in Line 20 ", "CALLINFO.BBS: the port \"");
  }
}

TEST_F(CallInfo, AMissingFileIsReportedByTheReader) {
  EXPECT_TRUE(Ends([] { GetSys({}); }));
  EXPECT_NE(dir.Read("PORTAL.ERR").find("ERROR #  53  in Line 20 "), std::string::npos);
  EXPECT_FALSE(dir.Exists("CALLINFO.BBS"));
}

}  // namespace
