// The error trap and the error report: the banner on the local screen, the
// line in PORTAL.ERR, the location of the step that failed.
#include <sys/stat.h>

#include <stdexcept>

#include "display/display.h"
#include "tests/fake/session_fixture.h"

using namespace portal;

namespace {

class ErrorReport : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    Fake.year = 1995;
    Fake.month = 3;
    Fake.day = 12;
    Fake.SetTime(14, 5, 7);  // the report's 2-second pause comes before the log line
  }
};

TEST_F(ErrorReport, LogLineForAKnownError) {
  EXPECT_TRUE(Ends([] { ReportError(53, 30); }));
  // The number is laid out with a place for its sign in front and a blank behind, hence two blanks
  // before 53 and just one before -3 in the next test. The time is 14:05:07 plus the 2-second
  // pause.
  EXPECT_EQ(dir.Read("PORTAL.ERR"), "PortalKit: ERROR #  53  in Line 30  ON 03-12-1995 AT 14:05:09\r\n");
  EXPECT_EQ(LocalText(20, 20, 31), "File not found  Aborting.......");
  EXPECT_EQ(ConCell(20, 20).attr, 0x8C) << "blinking bright red";
  // Column 36 is where "Aborting" starts: 20 + 14 letters of the message + 2 blanks. It is bright
  // white and steady, unlike the message.
  EXPECT_EQ(ConCell(20, 36).attr, 0x0F);
  EXPECT_EQ(Fake.TakeSent(), "\r\nSorry, the door has to stop: File not found.\r\n") << "the caller is told";
  EXPECT_FALSE(Fake.opened) << "the line is released";
  EXPECT_EQ(Fake.pausedSeconds, 2);
}

TEST_F(ErrorReport, UnknownErrorAndLargeAndNegativeNumbers) {
  EXPECT_TRUE(Ends([] { ReportError(8, 9916); }));
  // The clock runs on from the first report: 14:05:09 and another 2 seconds give the 14:05:11
  // below.
  EXPECT_TRUE(Ends([] { ReportError(-3, 22222); }));
  EXPECT_EQ(dir.Read("PORTAL.ERR"),
            "PortalKit: ERROR #  8  in Line 9916  ON 03-12-1995 AT 14:05:09\r\n"
            "PortalKit: ERROR # -3  in Line 22222  ON 03-12-1995 AT 14:05:11\r\n")
      << "two reports, the older first";
  EXPECT_EQ(LocalText(20, 20, 15), "Undefined error");
}

TEST_F(ErrorReport, EveryMessageOfTheTable) {
  // Ends with 8, 0 and 99, which have no message of their own and must fall back to the common
  // text.
  const std::pair<int16_t, const char*> table[] = {
      {1, "NEXT without FOR"}, {2, "Syntax Error"}, {3, "RETURN without GOSUB"}, {4, "Out of DATA"},
      {5, "Illegal Function Call"}, {6, "Overflow"}, {7, "Out of Memory"}, {9, "Subscript out of range"},
      {10, "Duplicate Definition"}, {11, "Division by Zero"}, {13, "Type Mismatch"}, {14, "Out of String Space"},
      {24, "Device Timeout"}, {26, "FOR without NEXT"}, {29, "WHILE without WEND"}, {30, "WEND without WHILE"},
      {50, "FIELD overflow"}, {52, "Bad File Number"}, {53, "File not found"}, {54, "Bad File Mode"},
      {55, "File already OPEN"}, {57, "Device I/O Error"}, {58, "File Already Exists"}, {61, "Disk Full"},
      {62, "Input Past End"}, {63, "Bad record number"}, {64, "Bad file name"}, {68, "Device unavailable"},
      {70, "Permission denied"}, {75, "Path/File access error"}, {76, "Path not found"}, {8, "Undefined error"},
      {0, "Undefined error"}, {99, "Undefined error"}};
  for (const auto& [number, message] : table) EXPECT_EQ(ErrorMessage(number), message) << number;
}

TEST_F(ErrorReport, BannerSpellsErrorInHashes) {
  EXPECT_TRUE(Ends([] { ReportError(62, 10); }));
  const std::string word = "ERROR!";
  for (size_t i = 0; i < word.size(); ++i) {
    const uint8_t* glyph = ConGlyph(static_cast<uint8_t>(word[i]));
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Each letter takes 8 by 8 cells, so the word covers rows 8 to 15 and columns 20 to 67 (6
        // * 8 = 48).
        ScreenCell cell = ConCell(8 + y, 20 + static_cast<int>(i) * 8 + x);
        // The highest bit of a glyph's byte is its leftmost dot, so x = 0 tests bit 7.
        bool set = (glyph[y] >> (7 - x)) & 1;
        // Checked both ways: a clear dot must not be a hash either, or a solid block would pass.
        EXPECT_EQ(cell.ch == '#', set) << word[i] << " row " << y << " column " << x;
        if (set) {
          EXPECT_EQ(cell.attr, 0xCF) << "blinking bright white on red";
        }
      }
    }
  }
}

TEST_F(ErrorReport, AKeyCutsThePauseShort) {
  // Pressed beforehand, so the key is already waiting when the pause begins.
  Fake.Press("x");
  EXPECT_TRUE(Ends([] { ReportError(53, 30); }));
  EXPECT_EQ(Fake.pausedSeconds, 0);
}

TEST_F(ErrorReport, AFailureWhileReportingEndsWithoutAFurtherReport) {
  // A folder in the log's place makes writing the log fail inside the report itself. Reporting
  // that failure too could go round without end.
  mkdir(dir.At("PORTAL.ERR").c_str(), 0755);
  EXPECT_TRUE(Ends([] { ReportError(53, 30); }));
  EXPECT_TRUE(Ends([] { ReportError(61, 9919); })) << "and the next run still reports";
}

void FailsInsideNestedSteps() {
  ErrorTrap outer(500);
  outer.Step(501);
  {
    // Its scope closes at once, and leaving it must put back 501, the step of the trap around it.
    ErrorTrap inner(600);
  }
  EXPECT_EQ(TrapLocation, 501) << "the caller's location is back after a routine returns";
  ErrorTrap inner(700);
  inner.Step(702);
  // The missing file stops the routine with two traps alive. The report must name 702, so the
  // location has to be taken before either trap puts back an earlier one.
  DosOpenInput("no-such-file.txt");
}

// The log line stays as sysops' tools read it; the file and the reason
// follow on a line of their own, and also go to standard error.
TEST_F(ErrorReport, TheLocationIsTheStepThatWasRunningAndTheFileIsNamed) {
  EXPECT_TRUE(Ends([] { RunDoor(FailsInsideNestedSteps); }));
  std::string logged =
      "PortalKit: ERROR #  53  in Line 702  ON 03-12-1995 AT 14:05:09\r\n"
      "  no-such-file.txt: No such file or directory\r\n";
  EXPECT_EQ(dir.Read("PORTAL.ERR"), logged);
  // The same two lines as in the log, but ended by LF alone, without the CR.
  EXPECT_EQ(Fake.toldSysop,
            "PortalKit: ERROR #  53  in Line 702  ON 03-12-1995 AT 14:05:09\n"
            "  no-such-file.txt: No such file or directory\n");
}

// A fault no step of hs12 catches still names itself on standard error.
TEST(UncaughtFault, EndsTheDoorWithItsTextOnStandardError) {
  // The statement runs in a child process, which lets the test outlive the end of the program and
  // match what was printed on standard error.
  EXPECT_DEATH(
      {
        try {
          throw std::out_of_range("basic_string::substr");
        } catch (...) {
          // Called inside the handler so that the exception is still current and its text can be
          // read; outside it there would be nothing to name.
          std::terminate();
        }
      },
      "terminate called after an exception: basic_string::substr");
}

TEST_F(ErrorReport, BigTextAttributeAndEmptyFill) {
  // The colour is 0 to 15, plus 16 for blinking. 31 is blinking white (0x80 + 0x0F) on background
  // 4 (0x40), together 0xCF. 16 is blinking black, so on 7 it gives 0x80 + 0x70 = 0xF0.
  EXPECT_EQ(BigTextAttribute(31, 4), 0xCF);
  EXPECT_EQ(BigTextAttribute(14, 1), 0x1E);
  EXPECT_EQ(BigTextAttribute(16, 7), 0xF0);
  // Clears what earlier output left, so that the blank expected in column 1 says something about
  // the glyph.
  ConReset();
  BigText("I", "", 1, 1, 0x07);
  EXPECT_EQ(ConCell(1, 2).ch, 219) << "an empty fill is the full block";
  EXPECT_EQ(ConCell(1, 1).ch, ' ');
}

}  // namespace
