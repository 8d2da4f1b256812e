// USERINFO.DAT read over the DOOR.SYS beside it and written back alone,
// through the dispatch and the door's exit.
#include <filesystem>
#include <tuple>

#include "portal/session.h"
#include "tests/fake/drop_file_rows.h"

using namespace portal;

namespace {

// Checks a caller who comes with two drop files: the session takes its fields from DOOR.SYS, and
// USERINFO.DAT's lines replace those that both carry. The rows edit either file, check the session
// and list what must come back in USERINFO.DAT, while DOOR.SYS must end as it was. The two
// standard files differ in name, speed and alias, so a check shows which one a value came from.
// The last two tests leave one file out or make USERINFO.DAT too large.
Lines Standard() {
  return {"JOHN Q SMITH", "14400", "1", "Y", "Y", "10:30 12/22/26", "ARQ", "045", "C", "10",
          "11", "Z", "13", "W", "Johnny Q", "N", "170000", "180000", "12/21/26"};
}

// At 12:00, ten minutes in the door: 45 minutes left become 35.
Lines StandardWrittenBack() { return WithLines(Standard(), {{8, "35"}}); }

// The DOOR.SYS beside it.
Lines DoorSysBeside() {
  // Starts from 52 empty lines and fills in only those listed.
  return WithLines(Lines(52), {{1, "COM2:"}, {2, "2400"}, {4, "3"}, {10, "JOHN SMITH"}, {15, "100"}, {17, "12/20/26"},
                               {19, "30"}, {20, "GR"}, {36, "Johnny"}, {38, "N"}, {39, "N"}, {43, "12/20/26"},
                               {44, "11:45"}});
}

// The write-back of a file that ends after its first lines: empty texts,
// numbers 0, no error correction.
Lines EndsAfter(size_t kept) {
  Lines l = Standard();
  l.resize(kept);
  l.resize(19);
  if (kept < 5) l[4] = "N";
  for (size_t n : {8, 10, 11, 13, 17, 18})
    if (n > kept) l[n - 1] = "0";
  return l;
}

// After every row the DOOR.SYS beside it is as the BBS wrote it.
const DropFormat kUserInfo = {8,  "userinfo.dat", "USERINFO.DAT", Standard(), StandardWrittenBack(),
                              10, "door.sys",     DoorSysBeside()};

class UserInfo : public DropFileTest {};

TEST_F(UserInfo, LineCases) {
  // The length is given because the first byte is a NUL, at which a plain C string would end.
  const std::string binary("\x00\xff\x80 \x1b", 5);
  const std::string tooBig = "99999999999";
  const DropRow rows[] = {
      {"where both files carry a field, USERINFO.DAT's is kept", {},
       [](const SessionRecord& s) {
         // Numbers are turned into text so that all nineteen fields fit one list in the file's
         // line order; a mismatch then points at its line.
         auto d = [](int32_t value) { return std::to_string(value); };
         Lines read = WithLines(Standard(), {{5, "-1"}, {8, "45"}});
         EXPECT_EQ((Lines{s.FullName, s.ConnectSpeed, s.UserInfoLine3, s.AnsiNgText, d(s.ErrorCorrected),
                          s.LogonStamp, s.UserInfoLine7, d(s.StartMinutesLeft), s.UserInfoLine9, d(s.UserInfoLine10),
                          d(s.UserInfoLine11), s.UserInfoLine12, d(s.UserInfoLine13), s.UserInfoLine14, s.Alias,
                          s.LogoffText, d(s.UserInfoLine17), d(s.UserInfoLine18), s.NewScanDate}),
                   read);
         // The log-on time from line 6; the kind of file, and its path back after DOOR.SYS; from DOOR.SYS
         // alone: port, node, security level, colour, last call.
         EXPECT_EQ((Lines{s.LogonTime, d(s.LogonMinute), d(s.DropType), s.DropPath, d(s.CommPort), d(s.NodeNumber),
                          d(s.SecurityLevel), d(s.ColorMode), s.LastCallDate}),
                   (Lines{"10:30", "630", "8", "USERINFO.DAT", "2", "3", "100", "-1", "12-20-26"}));
       }},
      {"LOCAL on line 2 is a local call beside a valid port", {{2, "LOCAL"}},
       [](auto& s) { EXPECT_EQ(std::tie(s.ConnectSpeed, s.CommPort), std::tuple("LOCAL", 2)); }, {{2, "LOCAL"}}},
      {.name = "2400 on line 2 is a call on the line beside COM0:",
       .lines = {{2, "2400"}},
       .check = [](auto& s) { EXPECT_EQ(s.ConnectSpeed, "2400"); },
       .back = {{2, "2400"}},
       .beside = {{1, "COM0:"}}},
      {.name = "a lower-case y is no error correction, whatever DOOR.SYS says",
       .lines = {{5, "y"}},
       .check = [](auto& s) { EXPECT_EQ(s.ErrorCorrected, 0); },
       .back = {{5, "N"}},
       .beside = {{38, "Y"}}},
      {.name = "a call the door ended asks the BBS to log the caller off",
       .back = {{16, "Y"}},
       .during = [] { CallerSession.CallerLoggedOff = true; }},
      {.name = "the sysop's change of level goes into neither file",
       .during =
           [] {
             SysopKey(ScanKey(0x4D));
             // The key raised the 100 from DOOR.SYS by one. Without this check, files that come
             // back unchanged would prove nothing, as the key might have had no effect.
             EXPECT_EQ(CallerSession.SecurityLevel, 101);
           }},
      {"an empty line 6 replaces the DOOR.SYS log-on time", {{6, ""}},
       [](auto& s) { EXPECT_EQ(std::tie(s.LogonTime, s.LogonMinute), std::tuple("", 0)); }, {{6, ""}}},
      {.name = "a short file, through the minutes: the missing lines are empty and 0",
       .check = [](auto& s) { EXPECT_EQ(std::tie(s.Alias, s.StartMinutesLeft), std::tuple("", 45)); },
       .back = {{8, "35"}},
       .cut = 8,
       .backFrom = EndsAfter(8)},
      {.name = "a binary first line",
       .lines = {{1, binary}},
       .check = [binary](auto& s) { EXPECT_EQ(s.FullName, binary); },
       .back = {{1, binary}, {8, "35"}},
       .cut = 8,
       .backFrom = EndsAfter(8)},
      {"blanks around a line are trimmed", {{15, "  Johnny Q "}, {19, "  12/21/26  "}},
       [](auto& s) { EXPECT_EQ(s.NewScanDate, "12/21/26"); }},
      {"bytes of 128 and above pass through", {{1, "J\xc3\xb6rg Sch\xc3\xb6n"}, {15, "J\x94rg"}},
       [](auto& s) { EXPECT_EQ(s.Alias, "J\x94rg"); }, {{1, "J\xc3\xb6rg Sch\xc3\xb6n"}, {15, "J\x94rg"}}},
      {.name = "lines after 19 come back as read",
       .lines = {{20, " more "}, {21, ""}, {22, "last"}},
       .back = {{20, " more "}, {21, ""}, {22, "last"}}},
      {"numbers too big for their fields go back as written", Each({10, 11, 13, 17, 18}, tooBig),
       [](auto& s) { EXPECT_EQ(std::tie(s.UserInfoLine10, s.UserInfoLine18), std::tuple(32767, 2147483647)); },
       Each({10, 11, 13, 17, 18}, tooBig)},
      {.name = "LF alone", .check = [](auto& s) { EXPECT_EQ(s.NewScanDate, "12/21/26"); }, .bytes = LfLines},
      {.name = "CR LF and LF mixed, the last line unterminated",
       .check = [](auto& s) { EXPECT_EQ(s.NewScanDate, "12/21/26"); },
       .bytes = MixedLines},
  };
  RunRows(kUserInfo, rows);
}

// USERINFO.DAT says nothing of the terminal: line 20 of the DOOR.SYS beside it does.
TEST_F(UserInfo, TheGraphicsLineOfTheDoorSysBesideGivesColourAndAnsi) {
  const struct {
    const char* line;
    int16_t on;
  } values[] = {{"GR", -1}, {"rip", -1}, {"NG", 0}};
  std::vector<DropRow> rows;
  for (const auto& v : values) {
    // The check runs only in RunRows, after this loop has ended, so the lambda carries its own
    // copy of the value.
    int16_t on = v.on;
    rows.push_back({.name = v.line,
                    .check = [on](auto& s) { EXPECT_EQ(std::tie(s.ColorMode, s.AnsiMode), std::tuple(on, on)); },
                    .beside = {{20, v.line}}});
  }
  RunRows(kUserInfo, rows);
}

TEST_F(UserInfo, AMissingFileIsReportedByItsReader) {
  const struct {
    const char* present;
    const char* report;
  } cases[] = {{"userinfo.dat", "ERROR #  53  in Line 30 "}, {"door.sys", "ERROR #  53  in Line 75 "}};
  for (const auto& c : cases) {
    Restart();
    // Both names are cleared in each turn, or the file left by the first case would complete the
    // pair in the second. Removing a name that does not exist is no error.
    for (const char* name : {"door.sys", "userinfo.dat"}) std::filesystem::remove(dir.At(name));
    dir.Write(c.present, CrLfLines(std::string(c.present) == "door.sys" ? DoorSysBeside() : Standard()));
    EXPECT_NE(FailedRun(c.present, "USERINFO.DAT").find(c.report), std::string::npos) << c.present;
  }
}

// The report names the file, and the DOOR.SYS beside it stays as it was too.
TEST_F(UserInfo, AFileTooLargeToReadIsAnErrorThatNamesIt) {
  // With bare LF line ends here, even a rewrite of the same lines with CR LF would show in the
  // last comparison.
  dir.Write("door.sys", LfLines(DoorSysBeside()));
  dir.Write("userinfo.dat", std::string(DosTextFileLimit + 1, 'x'));
  std::string log = FailedRun("userinfo.dat", "USERINFO.DAT");
  EXPECT_NE(log.find("ERROR #  75  in Line 75 "), std::string::npos) << log;
  EXPECT_NE(log.find("userinfo.dat: larger than 1 MB"), std::string::npos) << log;
  EXPECT_EQ(dir.Read("door.sys"), LfLines(DoorSysBeside()));
}

}  // namespace
