// The sysop's keys while the door waits, the shell and the chat, and the
// press-Enter prompt they end with.
#include "display/display.h"
#include "tests/fake/session_fixture.h"

using namespace portal;

namespace {

const std::string kEsc = "\x1b";

class Sysop : public SessionTest {
 protected:
  // Starting the door and logon minutes at the present clock makes the time used zero, so the full
  // 60 minutes are left. A test that moves the clock first has to call this again, as the chat
  // test does.
  void Prepare() override {
    SessionRecord& s = CallerSession;
    s.FullName = "JOHN SMITH";
    s.ConnectSpeed = "2400";
    s.FossilMode = true;
    s.IdleLimit = 300;
    s.StartMinutesLeft = 60;
    s.StartMinute = DosMinuteOfDay();
    s.LogonMinute = s.StartMinute;
    s.SecurityLevel = 100;
    s.DropType = 9;
    StatusLine();
  }

  // Presses the keys, then Enter for the caller once they are used up.
  static void KeysThenEnter(std::initializer_list<std::string> keys) {
    for (const std::string& k : keys) Fake.Press(k);
    // The hook runs when the code under test waits for input. Holding Enter back until the key
    // queue is empty lets each sysop key act before the line ends. It stays installed for later
    // prompts until another replaces it.
    Fake.onWait = [] {
      if (Fake.keys.empty()) Fake.Type("\r");
    };
  }

  // Runs the real line editor, which handles sysop keys while it waits for the caller. The
  // finished line is left in CallerSession.InputLine.
  static void Prompt() { GetInput(0, 0, 3, 0, 0, "", 3, 0, 0, 0, 1); }
};

// Each Up arrow lowers TimeAdjust by 5, which gives time: 60 + 10 = 70 after two. Right raises the
// level by 1. Down and Left undo this, so one Down leaves -5 and two Lefts take 101 to 99.
TEST_F(Sysop, ArrowsGiveTimeAndLevel) {
  KeysThenEnter({ScanKey(0x48), ScanKey(0x48), ScanKey(0x4D)});
  Prompt();
  EXPECT_EQ(CallerSession.TimeAdjust, -10);
  EXPECT_EQ(CallerSession.MinutesLeft, 70);
  EXPECT_EQ(LocalText(25, 71, 3), " 70") << "the status line shows it at once";
  EXPECT_EQ(CallerSession.SecurityLevel, 101);
  KeysThenEnter({ScanKey(0x50), ScanKey(0x4B), ScanKey(0x4B)});
  Prompt();
  EXPECT_EQ(CallerSession.TimeAdjust, -5);
  EXPECT_EQ(CallerSession.SecurityLevel, 99);
}

// The time checks look once a clock second while the caller types; a sysop's
// key may change the time left, so the look after it is whole, in the same second.
TEST_F(Sysop, TimeTakenAwayEndsTheCallAtTheNextLook) {
  SessionRecord& s = CallerSession;
  Fake.SetTime(12, 0, 0);
  s.StartMinute = s.LogonMinute = DosMinuteOfDay();
  // Three minutes is less than the five that one Down arrow takes, so that single key uses up the
  // call.
  s.StartMinutesLeft = 3;
  StatusLine();
  Fake.Press(ScanKey(0x50));
  Fake.onWait = [] {
    Fake.SetTime(12, 0, 0);  // the waits take no time: the clock stays in its second
    Fake.Type("\r");
  };
  EXPECT_TRUE(Ends([] { Prompt(); }));
  EXPECT_NE(Fake.TakeSent().find("Sorry, but your time has expired!"), std::string::npos);
}

// Page Up, Page Down, Insert and Delete are ignored until ArrowKeys is set. Then two Page Ups and
// a Page Down give -10 + 5 = -5, and two Inserts and a Delete give 100 + 2 - 1 = 101.
TEST_F(Sysop, PageKeysAdjustOnlyWithArrowKeys) {
  KeysThenEnter({ScanKey(0x49), ScanKey(0x52)});
  Prompt();
  EXPECT_EQ(CallerSession.TimeAdjust, 0);
  EXPECT_EQ(CallerSession.SecurityLevel, 100);
  CallerSession.ArrowKeys = 1;
  for (int scan : {0x49, 0x49, 0x51, 0x52, 0x52, 0x53}) Fake.Press(ScanKey(scan));
  // With ArrowKeys set, the Up arrow belongs to the prompt: it ends the input as UP and leaves the
  // time alone, so TimeAdjust stays at -5.
  Fake.Press(ScanKey(0x48));
  Prompt();
  EXPECT_EQ(CallerSession.InputLine, "UP");
  EXPECT_EQ(CallerSession.TimeAdjust, -5);
  EXPECT_EQ(CallerSession.SecurityLevel, 101);
}

TEST_F(Sysop, HomeSwitchesPagesAndFunctionKeysToggle) {
  SessionRecord& s = CallerSession;
  KeysThenEnter({ScanKey(0x47)});
  Prompt();
  EXPECT_EQ(s.StatusPage, 1);
  EXPECT_EQ(LocalText(25, 1, 13), "  F3=Print[N]");
  // Home goes back to the caller page first, so that F3 is tried from there. Switches turn on as
  // -1, not 1, and the checks compare with that value.
  KeysThenEnter({ScanKey(0x47), ScanKey(0x3D)});
  Prompt();
  EXPECT_EQ(s.PrinterOn, -1);
  EXPECT_EQ(s.StatusPage, 1) << "F3 from the caller page brings up the key help";
  EXPECT_EQ(LocalText(25, 1, 13), "  F3=Print[Y]");
  // F7 is pressed three times, off to on to off to on, which shows that it toggles; a key that
  // only switched on would need the same end state to be told apart by its middle steps.
  KeysThenEnter({ScanKey(0x3E), ScanKey(0x41), ScanKey(0x41), ScanKey(0x41)});
  Prompt();
  EXPECT_EQ(s.PageBell, -1);
  EXPECT_EQ(s.CallerAlarm, -1);
  EXPECT_EQ(LocalText(25, 24, 1), "Y");
  EXPECT_EQ(LocalText(25, 47, 1), "Y");
}

TEST_F(Sysop, SysopFlagOnlyForThePcboardFamily) {
  SessionRecord& s = CallerSession;
  // A stray mark over the node number shows whether the line is redrawn: only a redraw can turn it
  // back into 1.
  ConPutText(24, 1, "x", 0x07);
  KeysThenEnter({ScanKey(0x2D)});
  Prompt();
  EXPECT_EQ(s.SysopFlag, "") << "no sysop flag outside the PCBoard family";
  EXPECT_EQ(LocalText(24, 1, 1), "1") << "but the status line is redrawn";
  s.DropType = 1;
  s.SysopFlag = " ";
  KeysThenEnter({ScanKey(0x2D)});
  Prompt();
  EXPECT_EQ(s.SysopFlag, "X");
  KeysThenEnter({ScanKey(0x2D)});
  Prompt();
  EXPECT_EQ(s.SysopFlag, " ");
  // Alt-X sets X first and Alt-N then replaces it, so the flag holds one choice at a time.
  KeysThenEnter({ScanKey(0x2D), ScanKey(0x31)});
  Prompt();
  EXPECT_EQ(s.SysopFlag, "N");
  EXPECT_EQ(LocalText(24, 74, 1), "N");
}

// The sysop's Escape must neither end the prompt nor enter the line; the caller's input after it
// arrives whole.
TEST_F(Sysop, EscapeOutsideAChatDoesNothing) {
  Fake.Press(kEsc);
  Fake.Type("a\r");
  Prompt();
  EXPECT_EQ(CallerSession.InputLine, "a");
}

TEST_F(Sysop, F8EndsTheCallWithAGoodbye) {
  Fake.Press(ScanKey(0x42));
  EXPECT_TRUE(Ends([] { Prompt(); }));
  EXPECT_NE(Fake.sent.find("Thank you for using"), std::string::npos);
}

TEST_F(Sysop, F9SwitchesTheLocalScreenOffAndOn) {
  SessionRecord& s = CallerSession;
  Display("some text", 7, 0, 0, 0, 5, 1, 0, 0, 0, 0);
  KeysThenEnter({ScanKey(0x43)});
  Prompt();
  EXPECT_EQ(s.LocalDisplay, 0);
  EXPECT_EQ(LocalText(5, 1, 9), "         ");
  EXPECT_EQ(LocalText(24, 1, 3), "   ") << "the status line goes too";
  // With the status line gone the text region grows to all 25 rows; switching back on must shrink
  // it to 23 again, or text would scroll over the status line.
  EXPECT_EQ(ConRegionBottom(), 25);
  EXPECT_FALSE(ConCursorShown());
  Display("while off", 7, 0, 0, 0, 6, 1, 0, 0, 0, 0);
  EXPECT_EQ(LocalText(6, 1, 9), "         ") << "nothing is written locally";
  KeysThenEnter({ScanKey(0x43)});
  Prompt();
  EXPECT_EQ(s.LocalDisplay, -1);
  EXPECT_EQ(LocalText(24, 1, 9), "1 (2400) ") << "the status line is back";
  EXPECT_EQ(ConRegionBottom(), 23);
  EXPECT_TRUE(ConCursorShown());
}

TEST_F(Sysop, ShellTellsTheCallerAndComesBack) {
  SessionRecord& s = CallerSession;
  Display("before the shell", 7, 0, 0, 0, 4, 1, 0, 0, 0, 0);
  Fake.Type("ab");
  Fake.onWait = [] {
    // The steps are tied to the number of waits so far. A change in how often the editor, the
    // shell or the prompt waits moves these points and calls for new numbers.
    if (Fake.waits == 2) Fake.Press(ScanKey(0x3F));
    if (Fake.waits == 5) Fake.Type("\r");  // Enter at the press-Enter prompt
    if (Fake.waits == 8) Fake.Type("c\r");
  };
  Prompt();
  EXPECT_EQ(Fake.shells, 1);
  EXPECT_EQ(s.InputLine, "abc") << "the input goes on where it stood";
  std::string sent = Fake.TakeSent();
  size_t told = sent.find("Sysop has exited to DOS ...");
  size_t back = sent.find("I'm back. Thanks for waiting!");
  size_t press = sent.find("Press (");
  // The same text was already sent before the shell, so the search starts at the return message to
  // skip that first copy.
  size_t repaint = sent.find("before the shell", back);
  ASSERT_NE(told, std::string::npos);
  ASSERT_NE(back, std::string::npos);
  EXPECT_LT(told, back);
  EXPECT_LT(back, press);
  EXPECT_LT(press, repaint) << "the screen is repainted after Enter";
  EXPECT_EQ(LocalText(4, 1, 16), "before the shell");
}

TEST_F(Sysop, NoShellOnATerminalNobodyChose) {
  Fake.shellAllowed = false;
  // Without ANSI the echo carries no colour codes, so everything sent can be compared exactly.
  CallerSession.AnsiMode = false;
  Fake.Type("ab");
  Fake.onWait = [] {
    if (Fake.waits == 1) Fake.Press(ScanKey(0x3F));
    if (Fake.waits == 3) Fake.Type("\r");
  };
  Prompt();
  EXPECT_EQ(Fake.shells, 0);
  EXPECT_EQ(CallerSession.InputLine, "ab");
  EXPECT_EQ(Fake.TakeSent(), "ab\r\n") << "the caller hears nothing of it";
  EXPECT_TRUE(ConTakeBeep()) << "the sysop hears the refusal";
}

TEST_F(Sysop, ChatCarriesBothSidesAndGivesTheTimeBack) {
  SessionRecord& s = CallerSession;
  Fake.SetTime(23, 58, 0);
  // The fixture was prepared at another time, so the start minutes are taken again at 23:58 before
  // the clock passes midnight.
  Prepare();
  s.AnsiMode = false;  // the echo comes through as plain characters
  Display("the caller's screen", 7, 0, 0, 0, 4, 1, 0, 0, 0, 0);
  // One letter before the chat and one after it must join to xy, which shows that chat text stays
  // out of the interrupted input.
  Fake.Type("x");
  Fake.onWait = [] {
    switch (Fake.waits) {
      case 1: Fake.Press(ScanKey(0x44)); break;  // F10
      case 3: Fake.Type("hello\r"); break;
      case 10:
        for (const char* key : {"h", "i", "\r"}) Fake.Press(key);
        break;
      case 15: Fake.Press(ScanKey(0x44)); break;  // F10 in a chat does nothing
      case 20:
        Fake.SetTime(0, 3, 0);
        Fake.Press(kEsc);
        break;
      case 25: Fake.Type("\r"); break;  // Enter at the press-Enter prompt
      case 30: Fake.Type("y\r"); break;
      default: break;
    }
  };
  Prompt();
  EXPECT_EQ(s.InputLine, "xy");
  EXPECT_EQ(s.TimeAdjust, -5) << "a chat from 23:58 to 00:03 gives 5 minutes back";
  EXPECT_EQ(s.ChatActive, 0);
  std::string sent = Fake.TakeSent();
  size_t active = sent.find("Sysop CHAT active at 23:58");
  size_t hello = sent.find("hello");
  // This takes the first match in everything sent, so text displayed ahead of the chat must not
  // contain these two letters.
  size_t hi = sent.find("hi");
  size_t ended = sent.find("Sysop CHAT ended at 00:03");
  size_t repaint = sent.find("the caller's screen", ended);
  ASSERT_NE(active, std::string::npos);
  EXPECT_LT(active, hello);
  EXPECT_LT(hello, hi);
  EXPECT_LT(hi, ended);
  EXPECT_NE(repaint, std::string::npos);
  EXPECT_EQ(sent.find("Sysop CHAT active", active + 1), std::string::npos) << "only one chat";
}

TEST_F(Sysop, ChatShowsLocallyWithTheScreenOffAndClearsAfter) {
  SessionRecord& s = CallerSession;
  s.LocalDisplay = false;
  // The hook copies the row while the chat is open, as the screen is cleared again before Prompt
  // returns.
  std::string shownDuringChat;
  Fake.Press(ScanKey(0x44));
  Fake.onWait = [&] {
    if (Fake.waits == 2) {
      shownDuringChat = LocalText(1, 1, 20);
      Fake.Press(kEsc);
    }
    // Two Enters are needed: the first answers the press-Enter prompt after the chat, the second
    // ends the input line.
    if (Fake.waits == 4) Fake.Type("\r");
    if (Fake.waits == 6) Fake.Type("\r");
  };
  Prompt();
  // Only the first 17 characters are compared, which leaves the clock time out.
  EXPECT_EQ(shownDuringChat.substr(0, 17), "Sysop CHAT active");
  EXPECT_EQ(s.LocalDisplay, 0);
  EXPECT_EQ(LocalText(1, 1, 20), std::string(20, ' '));
}

// Adds nothing to the fixture; it only gives the prompt tests a suite name of their own.
class PressEnterPrompt : public Sysop {};

TEST_F(PressEnterPrompt, AnsiCallerMidScreen) {
  SessionRecord& s = CallerSession;
  s.CursorRow = 12;
  s.CursorCol = 7;
  Fake.Type("ignored\r");
  PressEnter();
  EXPECT_EQ(s.CursorRow, 12);
  EXPECT_EQ(s.CursorCol, 7);
  std::string sent = Fake.TakeSent();
  EXPECT_NE(sent.find("\x1b[23;26f\x1b[1;31;40m Press ("), std::string::npos) << "centred on row 23";
  EXPECT_EQ(sent.find("ignored"), std::string::npos) << "nothing typed is shown";
  EXPECT_EQ(sent.find("\r\n"), std::string::npos) << "no scroll, no line break";
  // Colours go back to white on black before the erase to the end of the row, so the cleared cells
  // do not keep the prompt's colours.
  EXPECT_NE(sent.rfind("\x1b[1;37;40m\x1b[0K"), std::string::npos) << "and erased after Enter";
  EXPECT_EQ(LocalText(23, 1, 80), std::string(80, ' '));
}

// Row 23 is the last text row, so the prompt needs a line break to make room. It then starts with
// a bare carriage return instead of a row number, which could be wrong on a taller or shorter
// terminal.
TEST_F(PressEnterPrompt, AnsiCallerOnTheLastRowScrollsFirst) {
  SessionRecord& s = CallerSession;
  s.CursorRow = 23;
  s.CursorCol = 30;
  Fake.Type("\r");
  PressEnter();
  EXPECT_EQ(s.CursorRow, 23);
  EXPECT_EQ(s.CursorCol, 1) << "the column the scroll left";
  std::string sent = Fake.TakeSent();
  EXPECT_EQ(sent.substr(0, 3), "\r\n\r") << "one line break, then the row it scrolled to from its start";
  EXPECT_EQ(sent.find("\x1b[23;"), std::string::npos) << "on a terminal of any height";
}

TEST_F(PressEnterPrompt, PlainCaller) {
  SessionRecord& s = CallerSession;
  s.AnsiMode = false;
  // Without ANSI the cursor cannot be placed, so the prompt is centred with 28 spaces on a new
  // line.
  s.CursorRow = 5;
  Fake.Type("typed\r");
  PressEnter();
  std::string expected = "\r\n" + std::string(28, ' ') + "Press (ENTER) to Continue ";
  EXPECT_EQ(Fake.TakeSent(), expected) << "one line break before, none after";
  EXPECT_EQ(s.InputLine, "typed") << "what was typed stays in InputLine but is not used";
  EXPECT_EQ(s.SkipNewline, 0);
}

}  // namespace
