// PCBOARD.SYS with PCBOARD.DAT and the caller's users-file record, read
// through the dispatch and written back in place by the exit.
#include <sys/wait.h>
#include <unistd.h>

#include <tuple>

#include "tests/byte_lock.h"
#include "tests/fake/pcboard_node.h"

using namespace portal;

namespace {

using Pcboard = PcboardNode;

// Each row starts from the standard node files, and its patches are an offset counted from 0, a
// length and the bytes to put there. The check sees the record as read, the during step acts as
// the sysop or the clock, and the back list names just the bytes expected to differ from the
// patched input once the door has exited. A row without a back list therefore also asserts that
// the file comes back unchanged.
TEST_F(Pcboard, PcboardSysCases) {
  const NodeRow rows[] = {
      {.name = "the standard record, written back as it was",
       .check =
           [](const SessionRecord& s) {
             // These flags are two characters in the file, "-1" for on and " 0" for off, and
             // become the numbers -1 and 0.
             EXPECT_EQ((Numbers{s.LocalDisplay, s.PrinterOn, s.PageBell, s.CallerAlarm}), (Numbers{-1, 0, -1, 0}));
             EXPECT_EQ(s.ErrorCorrected, 1) << "1, not -1";
             EXPECT_EQ(std::tie(s.SysopFlag, s.GraphicsText, s.PcbByte12), std::tuple("", "Y", "\x05"));
             // Both come from the one graphics character at offset 11; a capital Y sets colour and
             // ANSI together.
             EXPECT_EQ((Numbers{s.ColorMode, s.AnsiMode}), (Numbers{-1, -1}));
             EXPECT_EQ(std::tie(s.PortSpeed, s.ConnectSpeed, s.FirstName, s.Password, s.LogonTime),
                       std::tuple("19200", "2400", "JOHN", "SECRET", "11:45"));
             // The logon minute is derived from the logon time: 11:45 is 11 * 60 + 45 = 705. The
             // byte limit is held in K in the file and multiplied out, so 1048576 stands for 1024
             // K.
             EXPECT_EQ((Numbers{s.UserRecord, s.LogonMinute, s.MinutesUsed, s.TimeAllowed, s.ByteLimit,
                                s.StartMinutesLeft, s.NodeNumber, s.CommPort}),
                       (Numbers{2, 705, 15, 60, 1048576, 30, 3, 1}));
             EXPECT_EQ(std::tie(s.ExitConference, s.PcbText80, s.FullName), std::tuple("\x02", "ABCD", "JOHN SMITH"));
           }},
      {.name = "a flag of anything but -1 is off and goes back as \" 0\"",
       .pcboardSys = {{0, 2, "0 "}, {4, 2, "1 "}, {9, 2, " 0"}},
       .check =
           [](auto& s) {
             // The comparison is with the exact text "-1", so "1 " is as much off as "0 " is. The
             // third flag was already " 0", which is why it has no entry in the back list.
             EXPECT_EQ((Numbers{s.LocalDisplay, s.PageBell, s.ErrorCorrected}), (Numbers{0, 0, 0}));
           },
       .pcboardSysBack = {{0, 2, " 0"}, {4, 2, " 0"}}},
      {.name = "the sysop's toggles go back",
       .during =
           [] {
             // F3 flips the printer flag at offset 2 from 0 to -1, and F9 flips the local display
             // at offset 0 from -1 to 0, so one row covers a toggle in each direction.
             SysopKey(kF3);
             SysopKey(kF9);
           },
       .pcboardSysBack = {{0, 2, " 0"}, {2, 2, "-1"}}},
      {.name = "graphics y is no colour and goes back as N",
       .pcboardSys = {{11, 1, "y"}},
       .check = [](auto& s) { EXPECT_EQ(std::tie(s.GraphicsText, s.ColorMode), std::tuple("N", 0)); },
       .pcboardSysBack = {{11, 1, "N"}}},
      {.name = "so is a NUL", .pcboardSys = {{11, 1, Nuls(1)}}, .pcboardSysBack = {{11, 1, "N"}}},
      {.name = "speeds trimmed, the connect speed upper-cased",
       .pcboardSys = {{13, 5, " 9600"}, {18, 5, "Local"}},
       .check = [](auto& s) { EXPECT_EQ(std::tie(s.PortSpeed, s.ConnectSpeed), std::tuple("9600", "LOCAL")); }},
      {.name = "NUL padding: a speed 3840 and a NUL, a name of 13 and NULs, a NUL inside",
       .pcboardSys = {{18, 5, "3840" + Nuls(1)}, {84, 25, "JOHN Q. SMITH" + Nuls(12)}, {25, 15, "JO" + Nuls(1) + "HN"}},
       .check =
           [](auto& s) {
             // Trailing NULs are trimmed like blanks, but a NUL between characters turns into a
             // space, so "JO", NUL, "HN" reads as "JO HN" and is not cut short at "JO".
             EXPECT_EQ(std::tie(s.ConnectSpeed, s.FullName, s.FirstName), std::tuple("3840", "JOHN Q. SMITH", "JO HN"));
           }},
      {.name = "a NUL sysop flag and NULs in bytes 80 to 83 keep their bytes",
       .pcboardSys = {{8, 1, Nuls(1)}, {80, 4, "AB" + Nuls(2)}},
       .check = [](auto& s) { EXPECT_EQ(std::tie(s.SysopFlag, s.PcbText80), std::tuple("", "AB")); }},
      {.name = "ALT-X turns the BBS's X off",
       .pcboardSys = {{8, 1, "X"}},
       .check = [](auto& s) { EXPECT_EQ(s.SysopFlag, "X"); },
       .during = [] { SysopKey(kAltX); },
       .pcboardSysBack = {{8, 1, " "}}},
      {.name = "ALT-N shows in column 74 and goes back",
       .during =
           [] {
             // The key both sets the flag and redraws the status line, so the column can be read
             // straight away.
             SysopKey(kAltN);
             EXPECT_EQ(LocalText(24, 74, 1), "N");
           },
       .pcboardSysBack = {{8, 1, "N"}}},
      {.name = "an allowance of 32767 K in bytes",
       .pcboardSys = {{63, 2, Le16(32767)}},
       .check = [](auto& s) { EXPECT_EQ(s.ByteLimit, 33553408); }},
      {.name = "20 minutes in the door, 5 more from the sysop",
       .during =
           [] {
             // Time passed counts in both fields, the sysop's extra minutes in one. The minutes
             // used at offset 54 go from 15 to 15 + 20 = 35; the minutes left at offset 109 go
             // from 30 to 30 - 20 + 5 = 15.
             Fake.SetTime(12, 20, 0);
             SysopKey(kUp);
           },
       .pcboardSysBack = {{54, 2, Le16(35)}, {109, 2, Le16(15)}}},
      {.name = "node 255 on port 7",
       .pcboardSys = {{111, 1, Byte(255)}, {125, 1, "7"}},
       .check =
           [](auto& s) {
             // The two numbers are stored differently: the node is one unsigned byte, so 255 must
             // not turn into -1, while the port is a digit character.
             EXPECT_EQ((Numbers{s.NodeNumber, s.CommPort}), (Numbers{255, 7}));
           }},
      {.name = "a port that is no digit is 0",
       .pcboardSys = {{125, 1, "A"}},
       .check = [](auto& s) { EXPECT_EQ(s.CommPort, 0); }},
      {.name = "a file of 144 bytes: the last 16 are no field and stay",
       .check = [](auto& s) { EXPECT_EQ(s.StartMinutesLeft, 30); },
       .during = [] { Fake.SetTime(12, 10, 0); },
       .pcboardSysBack = {{54, 2, Le16(25)}, {109, 2, Le16(20)}},
       .pcboardSysSize = 144},
      {.name = "so are the last 20 of 148",
       .during = [] { SysopKey(kF3); },
       .pcboardSysBack = {{2, 2, "-1"}},
       .pcboardSysSize = 148},
  };
  RunNodeRows(false, rows);
}

TEST_F(Pcboard, TheGraphicsByteGivesColourAndAnsi) { RunNodeRows(false, GraphicsByteRows()); }

// Offsets here count from the start of the caller's own record. Records are 400 bytes and numbered
// from 1, so the standard caller, record 2, begins at byte 400 of the users file.
TEST_F(Pcboard, UsersFileRecordCases) {
  const NodeRow rows[] = {
      {.name = "the caller's record, written back as it was",
       .check =
           [](const SessionRecord& s) {
             // The last call date is turned from the file's YYMMDD into MM-DD-YY, with the dashes
             // put in even when the field is blank. The scan and expiry dates below are kept in
             // the file's order.
             EXPECT_EQ(std::tie(s.City, s.DataPhone, s.HomePhone, s.LastCallDate, s.ExpertText, s.Protocol),
                       std::tuple("Springfield", "555-4321", "555-1234", "12-20-26", "N", "Z"));
             EXPECT_EQ(std::tie(s.NewScanDate, s.UserComment, s.ExpireDate),
                       std::tuple("261201", "A comment", "271231"));
             EXPECT_EQ((Numbers{s.SecurityLevel, s.TimesOn, s.PageLength, s.Uploads, s.Downloads}),
                       (Numbers{100, 42, 24, 10, 20}));
           }},
      {.name = "940215 is 02-15-94",
       .callerRecord = {{87, 6, "940215"}},
       .check = [](auto& s) { EXPECT_EQ(s.LastCallDate, "02-15-94"); }},
      {.name = "a blank date stays blank",
       .callerRecord = {{87, 6, ""}},
       .check = [](auto& s) { EXPECT_EQ(s.LastCallDate, "--"); }},
      {.name = "NUL padding, and blanks before a comment",
       .callerRecord = {{25, 24, "Springfield" + Nuls(13)}, {123, 30, "  A comment" + Nuls(19)}},
       .check = [](auto& s) { EXPECT_EQ(std::tie(s.City, s.UserComment), std::tuple("Springfield", "A comment")); }},
      {.name = "the sysop's level goes back in its byte",
       .callerRecord = {{107, 1, Byte(255)}},
       .check = [](auto& s) { EXPECT_EQ(s.SecurityLevel, 255); },
       .during = [] { SysopKey(kLeft); },
       .callerRecordBack = {{107, 1, Byte(254)}}},
      {.name = "counts are signed 16 bits",
       .callerRecord = {{111, 2, Le16(-2)}, {113, 2, Le16(40000)}},
       .check =
           [](auto& s) {
             // 40000 does not fit in a signed 16-bit count and wraps to 40000 - 65536 = -25536.
             EXPECT_EQ((Numbers{s.Uploads, s.Downloads}), (Numbers{-2, 40000 - 65536}));
           }},
  };
  RunNodeRows(false, rows);
}

TEST_F(Pcboard, PcboardDatCases) {
  // Declared outside the rows because a row's lambda captures it by reference and runs later,
  // inside RunNodeRows.
  const std::string elsewhere = dir.At("pcb/elsewhere.dat");
  auto readsUsers = [](const SessionRecord& s) { EXPECT_EQ(s.City, "Springfield"); };
  const NodeRow rows[] = {
      {.name = "a Linux path, found without regard to case",
       .pcboardDat = {{29, dir.path + "/PCB/Users"}},
       .check = readsUsers},
      {.name = "a DOS path relative to the door's folder", .pcboardDat = {{29, "pcb\\USERS"}}, .check = readsUsers},
      {.name = "line 78 of -1 sets the sysop flag, shown in column 74 and written back",
       .pcboardDat = {{78, "-1"}},
       .during =
           [] {
             // No key has been pressed in this row, so the status line is drawn explicitly before
             // its column is read.
             StatusLine();
             EXPECT_EQ(LocalText(24, 74, 1), "X");
           },
       .pcboardSysBack = {{8, 1, "X"}}},
      {.name = "but not over the BBS's N",
       .pcboardSys = {{8, 1, "N"}},
       .pcboardDat = {{78, "-1"}},
       .check = [](auto& s) { EXPECT_EQ(s.SysopFlag, "N"); }},
      {.name = "PCBDAT names the file even with one beside PCBOARD.SYS",
       .pcboardDat = {{29, "C:\\NO\\SUCH\\USERS"}},
       .before =
           [&] {
             // The copy beside PCBOARD.SYS names a users file that cannot be found and leaves the
             // sysop flag alone. A start that succeeds with the flag at X can only have used this
             // other file.
             dir.Write("pcb/elsewhere.dat", CrLfLines(PcboardDat({{78, "-1"}})));
             setenv("PCBDAT", elsewhere.c_str(), 1);
           },
       .check = [](auto& s) { EXPECT_EQ(std::tie(s.UsersFilePath, s.SysopFlag), std::tuple("C:\\PCB\\USERS", "X")); },
       .pcboardSysBack = {{8, 1, "X"}}},
      {.name = "LF line ends",
       .pcboardDat = {{78, "-1"}},
       .datBytes = LfLines,
       .check = [](auto& s) { EXPECT_EQ(s.SysopFlag, "X"); },
       .pcboardSysBack = {{8, 1, "X"}}},
      {.name = "CR line ends",
       .pcboardDat = {{78, "-1"}},
       .datBytes = [](const Lines& lines) { return LinesEndedBy(lines, "\r"); },
       .check = [](auto& s) { EXPECT_EQ(s.SysopFlag, "X"); },
       .pcboardSysBack = {{8, 1, "X"}}},
  };
  RunNodeRows(false, rows);
}

// Another node rewrites the caller's record during the call, and still holds
// it locked when the door comes to write back: the door waits, then stores
// only the field it changed into the record as it is by then.
TEST_F(Pcboard, AnotherWritersChangesDuringTheCallSurvive) {
  WriteNode({"standard"}, false);
  // Taken before the door starts, so the records on either side of the caller's can be compared
  // byte for byte at the end.
  std::string before = dir.Read(kUsersFile);
  StartUp(false);
  GetSys({});
  SysopKey(kRight);  // the level, 100 to 101
  // A name the door never writes, and a city it writes but did not change.
  std::string theirs = WithFields(before.substr(400, 400), {{0, 25, "OTHER NAME"}, {25, 24, "Otherville"}});
  std::string path = dir.At(kUsersFile);
  // The pipe orders the two processes: the child sends one byte after its lock call, and the
  // parent does not begin the exit until that byte arrives.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t other = fork();
  if (other == 0) {
    // The child opens the file itself and locks bytes 400 to 799, the caller's record. It cannot
    // report through the test framework, so each result is folded into its exit status.
    int fd = open(path.c_str(), O_RDWR);
    bool locked = LockBytes(fd, 400, 400);
    bool told = write(ready[1], "x", 1) == 1;
    // Holds the lock for 0.3 seconds while the parent is already writing back. A door that did not
    // wait would store its level first and have it overwritten by the child's whole record.
    usleep(300000);
    bool wrote = pwrite(fd, theirs.data(), theirs.size(), 400) == static_cast<ssize_t>(theirs.size());
    // _exit ends the child without running the test's destructors or the framework's cleanup,
    // which belong to the parent; the lock goes with the process.
    _exit(locked && told && wrote ? 0 : 1);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_TRUE(Ends([] { EndDoor("N"); }));
  // Starts at a value other than 0, so a waitpid that fails is not taken for a child that
  // succeeded.
  int status = -1;
  waitpid(other, &status, 0);
  EXPECT_EQ(status, 0);
  close(ready[0]);
  close(ready[1]);
  // The expected record is the other writer's with one byte changed. The door still has
  // "Springfield" in memory, but as it did not change the city, "Otherville" must stay.
  std::string mine = WithFields(theirs, {{107, 1, Byte(101)}});
  EXPECT_EQ(dir.Read(kUsersFile), before.substr(0, 400) + mine + before.substr(800));
}

TEST_F(Pcboard, Failures) {
  // Returns the patch instead of applying it, so that it runs when its row does. The number is
  // captured by value because the parameter is gone by then.
  auto record = [this](int number) { return [=, this] { Patch(kPcboardSysFile, {{23, 2, Le16(number)}}); }; };
  auto level = [this](int byte) { return [=, this] { Patch(kUsersFile, {{400 + 107, 1, Byte(byte)}}); }; };
  const FailureRow rows[] = {
      {.name = "no PCBOARD.SYS: the system file check's pause, then the report's",
       .alter = Without(kPcboardSysFile),
       .logged = "ERROR #  53  in Line 50 ",
       .detail = "PCBOARD.SYS: No such file",
       .paused = 4 + 2},
      {"a PCBOARD.SYS of 127 bytes", [this] { dir.Write(kPcboardSysFile, Pattern(127, 10)); },
       "ERROR #  62  in Line 50 ", "pcboard.sys: 127 bytes"},
      {"an empty PCBOARD.SYS", [this] { dir.Write(kPcboardSysFile, ""); }, "ERROR #  62  in Line 50 ",
       "pcboard.sys: 0 bytes"},
      {"a blank connect speed: no caller, nothing said",
       [this] {
         // The log text of nullptr means that no error may be logged, and the last step fails the
         // test if the door gets far enough to run it.
         Patch(kPcboardSysFile, {{18, 5, Nuls(5)}});
       },
       nullptr, "", [] { ADD_FAILURE() << "the door went on"; }},
      {"no PCBOARD.DAT", Without(kPcboardDatFile), "ERROR #  53  in Line 60 ", "PCBOARD.DAT: No such file"},
      {"a PCBOARD.DAT of 118 lines", [this] { dir.Write(kPcboardDatFile, CrLfLines(Lines(118, "0"))); },
       "ERROR #  62  in Line 60 ", "pcboard.dat: ends after line 118"},
      {"no users file", Without(kUsersFile), "ERROR #  53  in Line 70 ", "USERS: No such file"},
      {"a users file in a folder that is not there",
       [this] {
         // A missing folder is told apart from a missing file: error 76 here, 53 in the row above.
         dir.Write(kPcboardDatFile, CrLfLines(PcboardDat({{29, "C:\\BBS\\USERS"}})));
       },
       "ERROR #  76  in Line 70 ", "BBS/USERS"},
      {"record 0", record(0), "ERROR #  63  in Line 70 ", "users: there is no record 0"},
      {"record -1", record(-1), "ERROR #  63  in Line 70 ", "there is no record -1"},
      {"a record past the end", record(4), "ERROR #  63  in Line 70 ", "users: there is no record 4"},
      {"a record the file holds only part of",
       [=, this] {
         // The trailing call applies the patch at once. Record 3 covers bytes 800 to 1199, so a
         // file cut to 1000 bytes holds its first half, and a check of the start offset alone
         // would let it through.
         record(3)();
         dir.Write(kUsersFile, dir.Read(kUsersFile).substr(0, 1000));
       },
       "ERROR #  63  in Line 70 ", "there is no record 3"},
      {"a level of 256 at exit", level(255), "ERROR #  5  in Line 9920 ", "the security level 256",
       [] { SysopKey(kRight); }},
      {"a level of -1 at exit", level(0), "ERROR #  5  in Line 9920 ", "the security level -1",
       [] { SysopKey(kLeft); }},
      {"the users file gone at exit", [] {}, "ERROR #  53  in Line 9920 ", "USERS: No such file", Without(kUsersFile),
       kUsersFile},
      {"PCBOARD.SYS removed by the BBS: a note, nothing written back", [] {}, "NOTE  ON ",
       "PCBOARD.SYS: the BBS removed it before the door wrote it back; nothing was written back",
       Without(kPcboardSysFile), kPcboardSysFile, nullptr, 0},
  };
  RunFailureRows(false, rows);
}

}  // namespace
