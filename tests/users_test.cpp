// USERS.SYS read with the PCBOARD.SYS beside it, PCBOARD.DAT and the caller's
// users-file record, and all three records written back in place.
#include <tuple>

#include "tests/fake/pcboard_node.h"

using namespace portal;

namespace {

using UsersSys = PcboardNode;

// Checks a caller whose data is spread over binary records with fixed offsets, and what the door's
// exit puts back into each. The rows patch bytes, given as offset from 0, width and content, check
// the session, may press sysop keys or move the clock, and list the bytes that must come back
// changed. RunNodeRows drives them against a standard set of files; RunFailureRows does the same
// with files that are missing, short or wrong, at the start or at exit. The last test follows one
// such failure through screen, log and line.
TEST_F(UsersSys, RecordCases) {
  // The caller from USERS.SYS, the connection from PCBOARD.SYS, the dates from the users file.
  auto standard = [](const SessionRecord& s) {
    EXPECT_EQ(std::tie(s.FullName, s.City, s.Password, s.DataPhone, s.HomePhone, s.ExpertText, s.Protocol),
              std::tuple("JOHN SMITH", "Springfield", "SECRET", "555-4321", "555-1234", "N", "Z"));
    EXPECT_EQ(std::tie(s.UserComment, s.Alias), std::tuple("A comment", "Johnny"));
    // The two lists match by position, so a field added to one needs its value at the same place
    // in the other.
    EXPECT_EQ((Numbers{s.UsersSysVersion, s.SecurityLevel, s.TimesOn, s.PageLength, s.Uploads, s.Downloads,
                       s.DailyDownloadBytes, s.ElapsedMinutes, s.LastConference, s.TotalDownloadBytes,
                       s.TotalUploadBytes, s.DeleteFlag, s.MessagesRead, s.MessagesLeft}),
              (Numbers{1500, 100, 42, 24, 10, 20, 5000, 30, 2, 100000, 200000, 0, 7, 9}));
    // The dates keep two forms: the last call as 12-20-26, the other two as six digits with the
    // year first.
    EXPECT_EQ(std::tie(s.ConnectSpeed, s.LogonTime, s.LastCallDate, s.NewScanDate, s.ExpireDate),
              std::tuple("2400", "11:45", "12-20-26", "261201", "271231"));
    // UserRecord comes from offset 23 of PCBOARD.SYS and picks the caller's record in the users
    // file.
    EXPECT_EQ((Numbers{s.StartMinutesLeft, s.NodeNumber, s.UserRecord}), (Numbers{30, 3, 2}));
  };
  const NodeRow rows[] = {
      {.name = "the standard record, and nothing changes", .check = standard},
      {.name = "PCBOARD.SYS's name, password, minutes used and bytes 80 to 83 are not taken",
       .pcboardSys = {{40, 12, "OTHER"}, {54, 2, Le16(99)}, {80, 4, "WXYZ"}, {84, 25, "SOMEONE ELSE"}},
       .check =
           [](auto& s) {
             EXPECT_EQ(std::tie(s.FullName, s.Password, s.PcbText80), std::tuple("JOHN SMITH", "SECRET", ""));
             // The 99 in the file is not taken up: the count starts at 0, and what goes back at
             // offset 54 is the 15 minutes from the 11:45 log-on to 12:00. The next row, at 12:05,
             // gets 20.
             EXPECT_EQ(s.MinutesUsed, 0);
           },
       .pcboardSysBack = {{54, 2, Le16(15)}}},
      {.name = "version 1499: 258 bytes, no alias, the rest of the file untouched",
       .usersSys = {{0, 2, Le16(1499)}},
       .check = [](auto& s) { EXPECT_EQ(std::tie(s.UsersSysVersion, s.Alias), std::tuple(1499, "")); },
       .during = [] { Fake.SetTime(12, 5, 0); },
       .pcboardSysBack = {{54, 2, Le16(20)}, {109, 2, Le16(25)}},
       .usersSysBack = {{134, 6, "12:05 "}}},
      {.name = "version 1530 in 258 bytes, as Synchronet writes it: no alias, and 258 bytes go back",
       .usersSys = {{0, 2, Le16(1530)}},
       .check = [](auto& s) { EXPECT_EQ(std::tie(s.UsersSysVersion, s.Alias), std::tuple(1530, "")); },
       .usersSysSize = 258},
      {.name = "version 1500 ending inside the alias block: its 270 bytes go back as they were",
       .check = [](auto& s) { EXPECT_EQ(s.Alias, "Johnny"); },
       .usersSysSize = 270},
      {.name = "alias marker 0: no alias, and the field goes back blank",
       .usersSys = {{258, 1, "0"}},
       .check = [](auto& s) { EXPECT_EQ(s.Alias, ""); },
       .usersSysBack = {{259, 26, ""}}},
      {.name = "NUL padding in the name, a phone and the alias",
       .usersSys = {{40, 26, "JOHN SMITH" + Nuls(16)}, {104, 14, "555-4321" + Nuls(6)}, {259, 26, "Johnny" + Nuls(20)}},
       .check =
           [](auto& s) {
             // The NULs fill each field to its full width, 10 + 16 = 26 for the name, and must not
             // end up in the text.
             EXPECT_EQ(std::tie(s.FullName, s.DataPhone, s.Alias), std::tuple("JOHN SMITH", "555-4321", "Johnny"));
           }},
      {.name = "expert byte 1 is Y in the users file",
       .usersSys = {{140, 1, Byte(1)}},
       .check = [](auto& s) { EXPECT_EQ(s.ExpertText, "Y"); },
       .callerRecordBack = {{98, 1, "Y"}}},
      {.name = "expert byte 2 is N",
       .usersSys = {{140, 1, Byte(2)}},
       .check = [](auto& s) { EXPECT_EQ(s.ExpertText, "N"); }},
      {.name = "70000 messages read are 4464",
       .usersSys = {{250, 4, Le32(70000)}},
       .check = [](auto& s) { EXPECT_EQ(s.MessagesRead, 4464); },
       .usersSysBack = {{250, 4, Le32(4464)}}},
      {.name = "message counts go back sign-extended",
       .usersSys = {{250, 4, Le32(-3)}, {254, 4, Le32(65535)}},
       .check =
           [](auto& s) {
             // Four bytes in the file are held as a signed 16-bit count: 65535 becomes -1 and goes
             // back as a four-byte -1, just as 70000 in the row above becomes 70000 - 65536 =
             // 4464. The -3 fits, so its bytes need no entry.
             EXPECT_EQ((Numbers{s.MessagesRead, s.MessagesLeft}), (Numbers{-3, -1}));
           },
       .usersSysBack = {{254, 4, Le32(-1)}}},
      {.name = "an expiry of 000000 is day 0",
       .callerRecord = {{185, 6, "000000"}},
       .usersSysBack = {{222, 2, Le16(0)}}},
      {.name = "991231 is day 36524: no leap days",
       .callerRecord = {{185, 6, "991231"}},
       .usersSysBack = {{222, 2, Le16(36524)}}},
      {.name = "10 minutes taken by the sysop count as elapsed",
       .during =
           [] {
             // Two presses take ten minutes: the 30 left become 20 at offset 109 of PCBOARD.SYS,
             // and the elapsed 30 become 40 at offset 220 of USERS.SYS.
             SysopKey(kDown);
             SysopKey(kDown);
           },
       .pcboardSysBack = {{109, 2, Le16(20)}},
       .usersSysBack = {{220, 2, Le16(40)}}},
      {.name = "the door's stamp and the time",
       .usersSys = {{39, 1, Nuls(1)}, {134, 6, "00:00 "}},
       .usersSysBack = {{39, 1, Byte(1)}, {134, 6, "12:00 "}}},
      {.name = "what USERS.SYS says goes into the users file, cut to its widths",
       .usersSys = {{66, 25, "Shelbyville Heights North"}, {104, 14, "555-0000-12345"}, {141, 1, "X"},
                    {145, 2, Le16(120)}, {147, 2, Le16(43)}, {149, 1, Byte(25)}, {150, 2, Le16(11)},
                    {152, 2, Le16(21)}, {158, 31, "A comment thirty-one chars long"}},
       .callerRecordBack = {{25, 24, "Shelbyville Heights Nort"}, {61, 13, "555-0000-1234"}, {99, 1, "X"},
                            {107, 1, Byte(120)}, {108, 2, Le16(43)}, {110, 1, Byte(25)}, {111, 2, Le16(11)},
                            {113, 2, Le16(21)}, {123, 30, "A comment thirty-one chars lon"}}},
      {.name = "the sysop's level in both files",
       .during = [] { SysopKey(kRight); },
       .callerRecordBack = {{107, 1, Byte(101)}},
       .usersSysBack = {{145, 2, Le16(101)}}},
      {.name = "ALT-N shows in column 74 and goes back into PCBOARD.SYS",
       .during =
           [] {
             SysopKey(kAltN);
             // The screen is looked at while the door still runs; the byte at offset 8 is compared
             // after the write-back.
             EXPECT_EQ(LocalText(24, 74, 1), "N");
           },
       .pcboardSysBack = {{8, 1, "N"}}},
  };
  RunNodeRows(true, rows);
}

// From the PCBOARD.SYS beside it, which goes back with byte 11 as for its own kind.
TEST_F(UsersSys, TheGraphicsByteGivesColourAndAnsi) { RunNodeRows(true, GraphicsByteRows()); }

// The line in the report tells which step failed: 110 for USERS.SYS, 80 for the PCBOARD.SYS beside
// it, 60 for PCBOARD.DAT, 100 for the users file, and 180 or 9923 for the write-back. Rows that
// fail at exit alter nothing at first and take the file away once the door is running.
TEST_F(UsersSys, Failures) {
  const FailureRow rows[] = {
      {"USERS.SYS a folder", AsFolder(kUsersSysFile), "ERROR #  75  in Line 110 ", "users.sys: a directory"},
      {.name = "no USERS.SYS: the system file check's pause, then the report's",
       .alter = Without(kUsersSysFile),
       .logged = "ERROR #  53  in Line 110 ",
       .detail = "USERS.SYS: No such file",
       .paused = 4 + 2},
      {.name = "no PCBOARD.SYS beside it",
       .alter = Without(kPcboardSysFile),
       .logged = "ERROR #  53  in Line 80 ",
       .detail = "PCBOARD.SYS is missing: USERS.SYS needs the BBS's PCBOARD.SYS beside it",
       .paused = 4},
      {.name = "a PCBOARD.SYS of 127 bytes beside it",
       .alter = [this] { dir.Write(kPcboardSysFile, Pattern(127, 10)); },
       .logged = "ERROR #  62  in Line 80 ",
       .detail = "pcboard.sys is shorter than its 128 bytes: USERS.SYS needs the BBS's PCBOARD.SYS beside it",
       .paused = 4},
      {"an empty USERS.SYS", [this] { dir.Write(kUsersSysFile, ""); }, "ERROR #  62  in Line 110 ",
       "users.sys: 0 bytes, short of the 258 of its record"},
      {"a USERS.SYS of 100 bytes", [this] { dir.Write(kUsersSysFile, dir.Read(kUsersSysFile).substr(0, 100)); },
       "ERROR #  62  in Line 110 ", "users.sys: 100 bytes, short of the 258 of its record"},
      {"a version 1499 USERS.SYS of 257 bytes",
       [this] {
         Patch(kUsersSysFile, {{0, 2, Le16(1499)}});
         // 257 bytes is one short of the 258 that even a version without an alias needs, so this
         // is the edge of the length check.
         dir.Write(kUsersSysFile, dir.Read(kUsersSysFile).substr(0, 257));
       },
       "ERROR #  62  in Line 110 ", "users.sys: 257 bytes, short of the 258 of its record"},
      {"a PCBOARD.SYS beside it that is a folder", AsFolder(kPcboardSysFile), "ERROR #  75  in Line 80 ",
       "pcboard.sys: a directory"},
      {"a blank connect speed: no caller, nothing said",
       [this] {
         // The null in this row means that no report is expected. The door must end before it
         // reaches the last function, which fails the test if it is called.
         Patch(kPcboardSysFile, {{18, 5, ""}});
       },
       nullptr, "", [] { ADD_FAILURE() << "the door went on"; }},
      {"no PCBOARD.DAT beside it", Without(kPcboardDatFile), "ERROR #  53  in Line 60 ", "PCBOARD.DAT: No such file"},
      {"no users file", Without(kUsersFile), "ERROR #  53  in Line 100 ", "USERS: No such file"},
      {"a record past the end of the users file",
       [this] {
         Patch(kPcboardSysFile, {{23, 2, Le16(4)}});
       },
       "ERROR #  63  in Line 100 ", "users: there is no record 4"},
      {"a level USERS.SYS holds but the users file cannot",
       [this] {
         // 300 fits the two bytes at offset 145 of USERS.SYS but not the single byte at offset 107
         // of the users file, which holds 255 at most.
         Patch(kUsersSysFile, {{145, 2, Le16(300)}});
       },
       "ERROR #  5  in Line 9923 ", "the security level 300"},
      {"the users file gone at exit", [] {}, "ERROR #  53  in Line 9923 ", "USERS: No such file", Without(kUsersFile),
       kUsersFile},
      {"PCBOARD.SYS gone at exit", [] {}, "ERROR #  53  in Line 180 ", "PCBOARD.SYS: No such file",
       Without(kPcboardSysFile), kPcboardSysFile},
      {"USERS.SYS removed by the BBS: a note, nothing written back", [] {}, "NOTE  ON ",
       "USERS.SYS: the BBS removed it before the door wrote it back; nothing was written back",
       Without(kUsersSysFile), kUsersSysFile, nullptr, 0},
  };
  RunFailureRows(true, rows);
}

TEST_F(UsersSys, AMissingPcboardSysIsShownLoggedAndToldAfterItsPause) {
  // The complete set is written first and one file then taken away, so that the missing
  // PCBOARD.SYS is what stops the door.
  WriteNode({"standard"}, true);
  unlink(dir.At(kPcboardSysFile).c_str());
  StartUp(true);
  // The key is pressed before the door runs, so it is already waiting when the pause begins. The
  // same failure in the table above, with no key, pauses 4 seconds.
  Fake.Press("x");
  // Ends tells whether the door ended inside the call and lets the test go on to look at what it
  // left.
  EXPECT_TRUE(Ends([] { GetSys({}); }));
  EXPECT_TRUE(ConTakeBeep());
  EXPECT_NE(Screen().find("Error reading PCBOARD.SYS"), std::string::npos) << Screen();
  EXPECT_EQ(Fake.pausedSeconds, 0) << "a key cuts the pause short";
  EXPECT_NE(dir.Read("PORTAL.ERR").find("ERROR #  53  in Line 80 "), std::string::npos);
  EXPECT_NE(Fake.sent.find("Sorry, the door has to stop: File not found."), std::string::npos) << Fake.sent;
}

}  // namespace
