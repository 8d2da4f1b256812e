// The sysop status line read back from the local screen, and its minute bookkeeping.
#include "display/display.h"
#include "tests/fake/session_fixture.h"

using namespace portal;

namespace {

// Each test changes a few fields of this fixture's session, calls StatusLine or StatusKeys, and
// reads the result back from local screen rows 24 and 25 or from the session's minute counts.
class Status : public SessionTest {
 protected:
  // The base SetUp runs first so that these values stand. At 12:10 they give 20 minutes used since
  // 11:50, 10 minutes in the door since 12:00, and 60 - 10 = 50 left.
  void SetUp() override {
    SessionTest::SetUp();
    SessionRecord& s = CallerSession;
    s.FullName = "JOHN SMITH";
    s.ConnectSpeed = "2400";
    s.NodeNumber = 3;
    s.LogonTime = "11:50";
    s.LogonMinute = MinuteOfDay("11:50");
    s.StartMinute = 12 * 60;
    s.StartMinutesLeft = 60;
    s.LastCallDate = "12-31-93";
    s.SecurityLevel = 100;
    s.TimesOn = 7;
    s.Uploads = 4;
    s.Downloads = 21;
    s.DropType = 3;
    s.AnsiMode = false;
    Fake.SetTime(12, 10, 0);
  }

  static std::string Row(int row) { return LocalText(row, 1, 80); }
  // The text must not exceed 80 characters: 80 - size is unsigned and would wrap to a huge count.
  static std::string Pad80(const std::string& text) { return text + std::string(80 - text.size(), ' '); }
  // Columns count from 1 as on the screen. The row comes by value, so nested calls build one
  // expected line, innermost first.
  static std::string At(std::string row, int col, const std::string& text) {
    row.replace(static_cast<size_t>(col - 1), text.size(), text);
    return row;
  }
};

TEST_F(Status, CallerPage) {
  StatusLine();
  std::string row24 = At(At(At(Pad80("3 (2400) JOHN SMITH"), 31, "Handle Switch1.2"), 71, " 20"), 75, "11:50");
  std::string row25 = Pad80("A (12-31-93)  Sec(0)=100  Times On= 7   Up:Dn=4:21");
  row25 = At(At(At(row25, 60, "HOME=Help"), 71, " 50"), 75, "12:10");
  EXPECT_EQ(Row(24), row24);
  EXPECT_EQ(Row(25), row25);
  EXPECT_EQ(ConCell(24, 1).attr, 0x4E) << "node in yellow on red";
  EXPECT_EQ(ConCell(24, 2).attr, 0x4E) << "with its blank";
  EXPECT_EQ(ConCell(24, 3).attr, 0x70);
  EXPECT_EQ(ConCell(25, 80).attr, 0x70);
  EXPECT_EQ(ConCell(24, 74).attr, 0x70) << "no sysop flag outside the PCBoard family";
  EXPECT_EQ(CallerSession.StatusPage, 0);
  EXPECT_EQ(ConRegionBottom(), 23) << "the text area is given back";
  EXPECT_EQ(ConAttr(), 0x0F);
  EXPECT_TRUE(ConCursorShown());
}

// The node field is two columns wide, so 12 takes the place of the blank that follows a one-digit
// node and the bracket stays in column 3.
TEST_F(Status, ErrorCorrectionAnsiAndTwoDigitNode) {
  SessionRecord& s = CallerSession;
  s.NodeNumber = 12;
  s.ErrorCorrected = 1;
  s.AnsiMode = true;
  StatusLine();
  EXPECT_EQ(LocalText(24, 1, 20), "12(2400E) JOHN SMITH");
  EXPECT_EQ(ConCell(24, 3).attr, 0x70);
  EXPECT_EQ(LocalText(25, 1, 1), "G");
  s.LocalOnly = true;
  StatusLine();
  EXPECT_EQ(LocalText(24, 1, 19), "12(2400) JOHN SMITH") << "no E on a local call";
}

// Node, speed and name fill 43 columns here, so the title starts after two blanks at column 46
// instead of its usual 31.
TEST_F(Status, LongNamePushesTheTitleRight) {
  CallerSession.FullName = "BARTHOLOMEW MONTGOMERY ABERCROMBIE";
  StatusLine();
  EXPECT_EQ(LocalText(24, 1, 63), "3 (2400) BARTHOLOMEW MONTGOMERY ABERCROMBIE  Handle Switch1.2  ");
}

// The clock stands at minute 730. A logon at 730 - 999 = -269 gives 999 used, and 1009 - 10 door
// minutes gives 999 left. Reading from column 70 shows the blank that the fourth digit takes over.
TEST_F(Status, MinutesRightAlignedAt999And1000) {
  SessionRecord& s = CallerSession;
  struct {
    int16_t logonMinute;
    int16_t startLeft;
    const char* used;
    const char* left;
  } cases[] = {
      {static_cast<int16_t>(12 * 60 + 10 - 999), 1009, " 999", " 999"},
      {static_cast<int16_t>(12 * 60 + 10 - 1000), 1010, "1000", "1000"},
      {12 * 60 + 10, 5, "   0", "   0"},
  };
  for (const auto& c : cases) {
    s.LogonMinute = c.logonMinute;
    s.StartMinutesLeft = c.startLeft;
    // TimeAdjust is subtracted from the time left, so the last case comes to 5 - 10 - 30 = -35 and
    // must show as 0.
    s.TimeAdjust = c.startLeft == 5 ? 30 : 0;
    StatusLine();
    EXPECT_EQ(LocalText(24, 70, 4), c.used);
    EXPECT_EQ(LocalText(25, 70, 4), c.left);
  }
  EXPECT_EQ(s.MinutesLeft, 0) << "never below 0";
}

// Column 27 holds only while the security level has three digits, as the fields before it run
// together without fixed columns.
TEST_F(Status, TimesOnFormats) {
  struct {
    int16_t times;
    const char* shown;
  } cases[] = {{7, "Times On= 7   Up"}, {0, "Times On= 0   Up"}, {42, "Times On=42  Up"},
               {420, "Times On=420  Up"}, {4200, "Times On=4,200  Up"}, {12345, "Times On=12,345  Up"}};
  for (const auto& c : cases) {
    CallerSession.TimesOn = c.times;
    StatusLine();
    std::string shown = c.shown;
    EXPECT_EQ(LocalText(25, 27, static_cast<int>(shown.size())), shown) << c.times;
  }
}

// The width counts the comma: 1234 fills a field of 5 as 1,234, while 999 is padded to it.
TEST_F(Status, NumberFormats) {
  EXPECT_EQ(NumberUsing(7, 3, false), "  7");
  EXPECT_EQ(NumberUsing(1234, 5, true), "1,234");
  EXPECT_EQ(NumberUsing(999, 5, true), "  999");
  EXPECT_EQ(NumberUsing(12345, 6, true), "12,345");
  EXPECT_EQ(NumberUsing(12345, 4, false), "%12345") << "too wide for its field";
  EXPECT_EQ(NumberUsing(-5, 3, false), " -5");
}

TEST_F(Status, PcboardSysopFlagColumn) {
  SessionRecord& s = CallerSession;
  s.DropType = 1;
  s.SysopFlag = "X";
  StatusLine();
  EXPECT_EQ(LocalText(24, 74, 1), "X");
  EXPECT_EQ(ConCell(24, 74).attr, 0xF0) << "blinking black on grey";
}

// Five past midnight is before the start minute, so a day is added: 5 + 1440 = 1445. From 1430
// that is 15 door minutes, and from 1420 it is 25 used.
TEST_F(Status, MinutesAcrossMidnight) {
  SessionRecord& s = CallerSession;
  s.StartMinute = 23 * 60 + 50;
  s.LogonMinute = 23 * 60 + 40;
  s.StartMinutesLeft = 30;
  Fake.SetTime(0, 5, 0);
  StatusLine();
  EXPECT_EQ(s.NowMinute, 1445);
  EXPECT_EQ(s.DoorMinutes, 15);
  EXPECT_EQ(s.MinutesUsed, 25);
  EXPECT_EQ(s.MinutesLeft, 15);
}

// A binary drop file can hold any 16-bit minute: the counts stay at the
// ends of their field instead of wrapping round.
TEST_F(Status, ExtremeMinutesDoNotWrap) {
  SessionRecord& s = CallerSession;
  // Minute 730 less 705 makes 25 door minutes. Used would be 730 + 32768 = 33498, beyond 16 bits,
  // and is held at 32767.
  s.StartMinute = 12 * 60 - 15;
  s.LogonMinute = -32768;
  s.StartMinutesLeft = -32768;
  StatusLine();
  EXPECT_EQ(s.MinutesUsed, 32767);
  EXPECT_EQ(s.MinutesLeft, 0);
  s.StartMinutesLeft = 32767;
  // Here 32767 - 25 + 100 = 32842 overshoots the top, so the adjustment also has to be added
  // before the limit is applied.
  s.TimeAdjust = -100;
  StatusLine();
  EXPECT_EQ(s.MinutesLeft, 32767);
}

TEST_F(Status, SysopGivenTimeShowsAtOnce) {
  StatusLine();
  EXPECT_EQ(LocalText(25, 71, 3), " 50");
  CallerSession.TimeAdjust = -5;
  StatusLine();
  EXPECT_EQ(LocalText(25, 71, 3), " 55");
}

// The minutes are worked out even when nothing is drawn, because the time left must stay current
// with the screen off.
TEST_F(Status, LocalScreenOffDrawsNothingButCounts) {
  CallerSession.LocalDisplay = false;
  StatusLine();
  EXPECT_EQ(Row(24), std::string(80, ' '));
  EXPECT_EQ(CallerSession.MinutesLeft, 50);
  StatusKeys();
  EXPECT_EQ(Row(24), std::string(80, ' '));
}

// StatusKeys is a toggle: the first call shows the key help, the second returns to the caller
// page. Codes 0x18 to 0x1b are the up, down, right and left arrows of code page 437.
TEST_F(Status, KeyHelpPage) {
  StatusLine();
  StatusKeys();
  EXPECT_EQ(CallerSession.StatusPage, 1);
  EXPECT_EQ(Row(24), Pad80("3  \x18 = Add Time     \x19 = Subtract Time     \x1a = Add Level     \x1b = Subtract Level "));
  EXPECT_EQ(Row(25), Pad80("  F3=Print[N]  F4=Page[N]  F5=Shell  F7=Alarm[N]  F8=Dump  F9=Display  F10=Chat"));
  StatusKeys();
  EXPECT_EQ(CallerSession.StatusPage, 0);
  EXPECT_EQ(LocalText(25, 60, 9), "HOME=Help");
}

TEST_F(Status, KeyHelpPageOfThePcboardFamilyWithMarks) {
  SessionRecord& s = CallerSession;
  s.DropType = 2;
  s.PrinterOn = true;
  s.CallerAlarm = true;
  StatusKeys();
  EXPECT_EQ(Row(24), Pad80("3 ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1a = Level+   \x1b = Level-"));
  // Columns 12, 24 and 47 hold the printer, page and alarm marks. Page was not switched on, so it
  // keeps its N.
  EXPECT_EQ(LocalText(25, 12, 1), "Y");
  EXPECT_EQ(LocalText(25, 24, 1), "N");
  EXPECT_EQ(LocalText(25, 47, 1), "Y");
}

}  // namespace
