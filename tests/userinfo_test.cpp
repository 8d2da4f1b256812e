// USERINFO.DAT read over the DOOR.SYS beside it and written back alone,
// through the dispatch and the door's exit.
#include <filesystem>
#include <fstream>

#include "tests/fake/drop_file_fixture.h"

namespace {

Lines Standard() {
  return {"JOHN Q SMITH", "14400", "1", "Y", "Y", "10:30 12/22/26", "ARQ", "045", "C", "10",
          "11", "Z", "13", "W", "Johnny Q", "N", "170000", "180000", "12/21/26"};
}

// At 12:00, ten minutes in the door: 45 minutes left become 35.
Lines StandardWrittenBack() {
  Lines l = Standard();
  l[7] = "35";
  return l;
}

// The DOOR.SYS beside it, with LF line ends so that any rewrite would show.
Lines DoorSysBeside() {
  Lines l(52);
  l[0] = "COM2:", l[1] = "2400", l[3] = "3", l[9] = "JOHN SMITH", l[14] = "100", l[16] = "12/20/26";
  l[18] = "30", l[19] = "GR", l[35] = "Johnny", l[37] = "N", l[38] = "N", l[42] = "12/20/26", l[43] = "11:45";
  return l;
}

// The write-back of a file that ends after its first lines: empty texts,
// numbers 0, no error correction.
void EndsAfter(Lines& l, size_t kept) {
  l.resize(kept);
  l.resize(19);
  if (kept < 5) l[4] = "N";
  for (size_t n : {8, 10, 11, 13, 17, 18})
    if (n > kept) l[n - 1] = "0";
}

std::string doorSysWritten;  // the DOOR.SYS of the case that runs

// A case's DOOR.SYS, written into the test's directory (the current one).
void WriteDoorSys(const std::function<void(Lines&)>& edit) {
  Lines l = DoorSysBeside();
  edit(l);
  doorSysWritten = LfAlone(l);
  std::ofstream("door.sys", std::ios::binary) << doorSysWritten;
}

const DropFileCase kCases[] = {
    {"where both files carry a field, USERINFO.DAT's is kept", Same,
     [] {
       const SessionRecord& s = CallerSession;
       auto d = [](int32_t value) { return std::to_string(value); };
       Lines read = Standard();
       read[4] = "-1", read[7] = "45";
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
     },
     Same},
    {"LOCAL on line 2 is a local call beside a valid port", [](Lines& l) { l[1] = "LOCAL"; },
     [] {
       EXPECT_EQ(CallerSession.ConnectSpeed, "LOCAL");
       EXPECT_EQ(CallerSession.CommPort, 2);
     }},
    {"2400 on line 2 is a call on the line beside COM0:",
     [](Lines& l) {
       l[1] = "2400";
       WriteDoorSys([](Lines& door) { door[0] = "COM0:"; });
     },
     [] { EXPECT_EQ(CallerSession.ConnectSpeed, "2400"); }, [](Lines& l) { l[1] = "2400"; }},
    {"a lower-case y is no error correction, whatever DOOR.SYS says",
     [](Lines& l) {
       l[4] = "y";
       WriteDoorSys([](Lines& door) { door[37] = "Y"; });
     },
     [] { EXPECT_EQ(CallerSession.ErrorCorrected, 0); }, [](Lines& l) { l[4] = "N"; }},
    {"a call the door ended asks the BBS to log the caller off", Same, [] { CallerSession.CallerLoggedOff = true; },
     [](Lines& l) { l[15] = "Y"; }},
    {"the sysop's change of level goes into neither file", Same,
     [] {
       SysopKey(ScanKey(0x4D));
       EXPECT_EQ(CallerSession.SecurityLevel, 101);
     }},
    {"an empty line 6 replaces the DOOR.SYS log-on time", [](Lines& l) { l[5] = ""; },
     [] {
       EXPECT_EQ(CallerSession.LogonTime, "");
       EXPECT_EQ(CallerSession.LogonMinute, 0);
     }},
    {"a short file: the missing lines are empty and 0", [](Lines& l) { l.resize(5); },
     [] {
       EXPECT_EQ(CallerSession.Alias, "");
       EXPECT_EQ(CallerSession.StartMinutesLeft, 0);
     },
     [](Lines& l) { EndsAfter(l, 5); }},
    {"a file of one binary line",
     [](Lines& l) { l = {std::string("\x00\xff\x80 \x1b", 5)}; },
     [] { EXPECT_EQ(CallerSession.FullName, std::string("\x00\xff\x80 \x1b", 5)); },
     [](Lines& l) { l[0] = std::string("\x00\xff\x80 \x1b", 5), EndsAfter(l, 1); }},
    {"an empty file", [](Lines& l) { l.clear(); }, [] { EXPECT_EQ(CallerSession.FullName, ""); },
     [](Lines& l) { EndsAfter(l, 0); }},
    {"lines after 19 come back as read", [](Lines& l) { l.insert(l.end(), {" more ", "", "last"}); }, [] {}},
    {"blanks around a line are trimmed", [](Lines& l) { l[14] = "  Johnny Q ", l[18] = "  12/21/26  "; },
     [] { EXPECT_EQ(CallerSession.NewScanDate, "12/21/26"); }, Same},
    {"bytes of 128 and above pass through", [](Lines& l) { l[0] = "J\xc3\xb6rg Sch\xc3\xb6n", l[14] = "J\x94rg"; },
     [] { EXPECT_EQ(CallerSession.Alias, "J\x94rg"); }},
    {"numbers too big for their fields go back as written",
     [](Lines& l) {
       for (size_t n : {10, 11, 13, 17, 18}) l[n - 1] = "99999999999";
     },
     [] {
       EXPECT_EQ(CallerSession.UserInfoLine10, 32767);
       EXPECT_EQ(CallerSession.UserInfoLine18, 2147483647);
     }},
    {"LF alone", Same, [] { EXPECT_EQ(CallerSession.NewScanDate, "12/21/26"); }, Same, LfAlone},
    {"CR LF and LF mixed, the last line unterminated", Same,
     [] { EXPECT_EQ(CallerSession.NewScanDate, "12/21/26"); }, Same, MixedUnterminated},
};

class UserInfo : public DropFileTest {
 protected:
  std::string DropPath() const override { return "USERINFO.DAT"; }
};

// After every case the DOOR.SYS beside it is as the BBS wrote it.
TEST_F(UserInfo, LineCases) {
  for (const DropFileCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Restart();
    WriteDoorSys(Same);
    RunCase(c, Standard(), StandardWrittenBack());
    EXPECT_EQ(dir.Read("door.sys"), doorSysWritten);
  }
}

TEST_F(UserInfo, AMissingFileIsReportedByItsReader) {
  const struct {
    const char* present;
    const char* report;
  } cases[] = {{"userinfo.dat", "ERROR #  53  in Line 30 "}, {"door.sys", "ERROR #  53  in Line 75 "}};
  for (const auto& c : cases) {
    Restart();
    for (const char* name : {"door.sys", "userinfo.dat", "PORTAL.ERR"}) std::filesystem::remove(dir.At(name));
    dir.Write(c.present, "JOHN SMITH\r\n");
    EXPECT_TRUE(Ends([] { GetSys({}); })) << c.present;
    EXPECT_NE(dir.Read("PORTAL.ERR").find(c.report), std::string::npos) << c.present;
    EXPECT_EQ(dir.Read(c.present), "JOHN SMITH\r\n");
  }
}

// The report names the file, and the DOOR.SYS beside it stays as it was too.
TEST_F(UserInfo, AFileTooLargeToReadIsAnErrorThatNamesIt) {
  WriteDoorSys(Same);
  ExpectReported(std::string(DosTextFileLimit + 1, 'x'), "ERROR #  75  in Line 75 ", "userinfo.dat: larger than 1 MB");
  EXPECT_EQ(dir.Read("door.sys"), doorSysWritten);
}

}  // namespace
