// EndDoor: the goodbye, the write-back and the way out.
#include "display/display.h"
#include "tests/fake/session_fixture.h"

using namespace portal;

namespace {

const std::string E = "\x1b";

// Each test sets the session and the scripted machine, ends the door inside Ends, then reads what
// is left: the bytes sent in Fake, the local screen and the drop file. That works because the fake
// DosEnd throws instead of leaving the process.
class Exit : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    SessionRecord& s = CallerSession;
    // The blanks around the name are there to be trimmed: both goodbyes expect "Test BBS" with
    // single blanks around it.
    s.BbsName = "  Test BBS ";
    s.DropType = 9;  // GTUSER.BBS: nothing to write back
    char* argv[] = {const_cast<char*>("hs12"), const_cast<char*>("hs12.cfg"), nullptr};
    PlatformStart(2, argv);
  }

  // A DOOR.SYS call on COM1 that had 30 minutes at noon.
  static void DoorSysOfHalfAnHour() {
    SessionRecord& s = CallerSession;
    s.DropType = 3;
    s.DropPath = "DOOR.SYS";
    DosWriteFile(s.DropPath, "");  // the BBS's, there until the write-back
    s.ComPortText = "COM1:";
    s.StartMinutesLeft = 30;
    // The same minute the fake clock starts at (43200 / 60 = 720), so no time is used until a test
    // moves the clock.
    s.StartMinute = 12 * 60;
  }
};

TEST_F(Exit, GoodbyeWithAnsi) {
  EXPECT_TRUE(Ends([] { EndDoor("y"); }));
  std::string thanks = "Thank you for using " + E + "[0m" + E + "[1;31;40mHandle Switch" + E + "[0m" + E + "[1;33;40m";
  std::string reload = "Please wait while " + E + "[0m" + E + "[1;35;40mTest BBS" + E + "[0m" + E + "[1;36;40m reloads.";
  // The last move goes to column 57 because the reload line starts at 22 and is 35 characters
  // long: 22 + 35 = 57, the cell right after the full stop.
  EXPECT_EQ(Fake.sent, "\r\n" + E + "[2;23f" + E + "[1;33;40m" + thanks + E + "[0m\r\n\r\n" + E + "[4;22f" + E +
                           "[1;36;40m" + reload + E + "[0m" + E + "[4;57f" + E + "[1;37;40m " + E + "[0m\r\n");
  // DosEnd closes the line too, but the fake counts a close only while the line is open, so this
  // stays 1 however often it is closed.
  EXPECT_EQ(Fake.closes, 1) << "the port is closed";
}

TEST_F(Exit, GoodbyeWithoutAnsiIsPaddedWithBlanks) {
  CallerSession.AnsiMode = false;
  EXPECT_TRUE(Ends([] { EndDoor("Y"); }));
  // The blanks centre each text in 80 columns: 24 + 33 + 23, and 22 + 36 + 22 with the trailing
  // blank counted.
  EXPECT_EQ(Fake.sent, "\r\n" + std::string(24, ' ') + "Thank you for using Handle Switch\r\n\r\n" +
                           std::string(22, ' ') + "Please wait while Test BBS reloads. \r\n");
}

TEST_F(Exit, NoGoodbyeForNOrAnythingElse) {
  for (const char* mode : {"N", "n", "maybe", ""}) {
    ResetSession();
    // ResetSession undoes what SetUp chose, so the type that writes nothing has to be set again in
    // each round.
    CallerSession.DropType = 9;
    EXPECT_TRUE(Ends([mode] { EndDoor(mode); }));
    EXPECT_EQ(Fake.sent, "") << mode;
  }
}

TEST_F(Exit, LocalModeOnlyReturnsToDos) {
  char* argv[] = {const_cast<char*>("hs12"), const_cast<char*>("LOCAL"), nullptr};
  PlatformStart(2, argv);
  CallerSession.DropType = 3;
  CallerSession.DropPath = "DOOR.SYS";
  CallerSession.LocalOnly = true;
  // With no line open, CommClose returns before it counts, which is why closes is expected to be
  // 0.
  Fake.opened = false;
  // Fixes the row of the message: with the cursor on row 5, it is looked for on row 6.
  ConLocate(5, 1);
  EXPECT_TRUE(Ends([] { EndDoor("Y"); }));
  EXPECT_EQ(LocalText(6, 1, 20), "Returning you to DOS");
  EXPECT_EQ(Fake.sent, "");
  EXPECT_FALSE(dir.Exists("DOOR.SYS")) << "nothing written back";
  EXPECT_EQ(Fake.closes, 0);
}

TEST_F(Exit, UnknownDropTypeSaysSoAndStillEnds) {
  for (int16_t type : {0, 12, -1}) {
    ResetSession();
    CallerSession.DropType = type;
    EXPECT_TRUE(Ends([] { EndDoor("N"); }));
    EXPECT_EQ(LocalText(20, 20, 27), "Error writing System File!!") << type;
    // pausedSeconds and closes are running totals, so the same figures in each round depend on
    // ResetSession setting the machine back as well.
    EXPECT_EQ(Fake.pausedSeconds, 4);
    EXPECT_EQ(Fake.closes, 1);
  }
}

TEST_F(Exit, TypesFiveAndNineWriteNothing) {
  for (int16_t type : {5, 9}) {
    ResetSession();
    CallerSession.DropType = type;
    EXPECT_TRUE(Ends([] { EndDoor("N"); }));
    EXPECT_EQ(Fake.pausedSeconds, 0);
    // These are the first five cells of the place where the error text would stand.
    EXPECT_EQ(LocalText(20, 20, 5), "     ");
  }
}

// However long ago the status line last counted them, the drop file gets
// the minutes left as they are at the end.
TEST_F(Exit, TheMinutesLeftAreCountedAtTheEnd) {
  SessionRecord& s = CallerSession;
  DoorSysOfHalfAnHour();
  s.TimeAdjust = -5;  // five minutes given by the sysop
  s.MinutesLeft = 34;  // as the last refresh counted them
  // Five whole minutes have gone (725 - 720) and the adjustment of -5 gives five back: 30 - 5 + 5
  // = 30. A stale count would show as 34.
  Fake.SetTime(12, 5, 4);
  EXPECT_TRUE(Ends([] { EndDoor("N"); }));
  EXPECT_EQ(DosOpenInput("DOOR.SYS").lines.at(18), "30");
}

TEST_F(Exit, ALocalCallFromTheDropFileStillSaysGoodbyeAndWritesBack) {
  SessionRecord& s = CallerSession;
  s.LocalOnly = true;
  s.DropType = 3;
  s.DropPath = "DOOR.SYS";
  dir.Write("DOOR.SYS", "");
  // Unlike the LOCAL command line above, this call is local only by its drop file, so the goodbye
  // and the write-back still happen.
  s.ComPortText = "COM0:";
  Fake.opened = false;
  EXPECT_TRUE(Ends([] { EndDoor("Y"); }));
  EXPECT_EQ(Fake.sent, "") << "nothing to a caller who is not on a line";
  EXPECT_NE(LocalText(2, 1, 80).find("Thank you for using Handle Switch"), std::string::npos);
  EXPECT_EQ(dir.Read("DOOR.SYS").rfind("COM0:\r\n", 0), 0u) << "written back";
  EXPECT_EQ(Fake.closes, 0) << "no port to close";
}

TEST_F(Exit, ADoorThatReturnsEndsItsCallAndWritesBack) {
  DoorSysOfHalfAnHour();
  // The door's function returns without calling EndDoor, so RunDoor itself has to end the call.
  EXPECT_TRUE(Ends([] { RunDoor([] { Show("done"); }); }));
  EXPECT_EQ(DosOpenInput("DOOR.SYS").lines.at(18), "30");
  EXPECT_EQ(Fake.sent, E + "[1;1f" + E + "[0;37;40mdone" + E + "[0m") << "no goodbye";
  EXPECT_EQ(Fake.closes, 1);
}

}  // namespace
