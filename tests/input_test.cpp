// Line input on the scripted machine: what the caller and the sysop type,
// what comes back in InputLine, and what the caller's terminal receives.
#include <algorithm>

#include <functional>

#include "display/display.h"
#include "tests/fake/session_fixture.h"

using namespace portal;

namespace {

class Input : public SessionTest {
 protected:
  void Prepare() override {
    SessionRecord& s = CallerSession;
    s.AnsiMode = false;  // the echo is the plain characters
    s.MinutesLeft = 60;
    s.StartMinutesLeft = 60;
    s.StartMinute = DosMinuteOfDay();
    s.IdleLimit = 300;
  }

  // GetInput as the application asks: no limit, no time-out, echo on.
  static std::string Line(int16_t maxLen = 0, int16_t autoReturn = 0, int16_t echo = 1, int32_t timeout = 0) {
    Fake.TakeSent();
    GetInput(maxLen, timeout, 3, 0, autoReturn, "", 3, 0, 0, 0, echo);
    return CallerSession.InputLine;
  }
};

struct EditCase {
  const char* name;
  std::string typed;
  int16_t maxLen, autoReturn;
  std::string result, sent;
};

TEST_F(Input, EditingTable) {
  const EditCase cases[] = {
      {"Enter alone", "\r", 0, 0, "", "\r\n"},
      {"a word", "abc\r", 0, 0, "abc", "abc\r\n"},
      {"single key ends by itself", "x", 1, 1, "x", "x\r\n"},
      {"a backspace or a control key does not end a single key", "\b\x01y", 1, 1, "y", "y\r\n"},
      {"other auto-return values ignore the length", "abcdefg\r", 5, 2, "abcdefg", "abcdefg\r\n"},
      {"DEL deletes, as Backspace of most terminals sends it", "ab\x7f" "c\r", 0, 0, "ac", "ab\b \bc\r\n"},
      {"cursor keys are never typed", "a\x1b[Db\x1bOC\x1b[H\r", 0, 0, "ab", "ab\r\n"},
      {"sequences with parameters", "a\x1b[1;5Cb\x1b[3~\x1b[200~\r", 0, 0, "ab", "ab\r\n"},
      {"Esc then a letter: the letter is typed", "\x1bxy\x1b\x1bz\r", 0, 0, "xyz", "xyz\r\n"},
      {"a control byte breaks a sequence off and counts", "a\x1b[1\r", 0, 0, "a", "a\r\n"},
      {"a CP437 caller types codes 128 to 255 like letters", "a\x80\xff" "b\r", 0, 0, "a\x80\xff" "b",
       "a\x80\xff" "b\r\n"},
      {"Ctrl-U and Ctrl-W rub out from the end for a plain caller", "one two\x17x\x15z\r", 0, 0, "z",
       "one two\b \b\b \b\b \bx\b \b\b \b\b \b\b \b\b \bz\r\n"},
      {"a plain caller's cursor keys and Delete do nothing", "ab\x1b[Dc\x1b[3~\x1b[H\x01\r", 0, 0, "abc",
       "abc\r\n"},
      {"backspace", "abc\b\bd\r", 0, 0, "ad", "abc\b \b\b \bd\r\n"},
      {"backspace on an empty line", "\b\bz\r", 0, 0, "z", "z\r\n"},
      {"an asterisk counts without FOSSIL", "a*b\r", 0, 0, "a*b", "a*b\r\n"},
  };
  for (const EditCase& c : cases) {
    Restart();
    Fake.Type(c.typed);
    EXPECT_EQ(Line(c.maxLen, c.autoReturn), c.result) << c.name;
    EXPECT_EQ(Fake.TakeSent(), c.sent) << c.name;
  }
}

// On a full line every key the caller types rings the bell; what arrives
// without a pause, a paste, rings it once.
// What a caller on an ANSI terminal types and edits, in either character set:
// the input, the row as the local screen shows it, and how often the bell rang.
struct TypedCase {
  const char* name;
  bool utf8;
  std::string typed;
  std::string result;
  std::string row;  // the local screen from the first column, in CP437
  int bells = 0;
  int16_t maxLen = 0;
};

TEST_F(Input, CharactersAndEditingKeys) {
  const TypedCase cases[] = {
      {"a UTF-8 character is one character", true, "Zo\xc3\xab\r", "Zo\xc3\xab", "Zo\x89 "},
      {"backspace takes the whole character", true, "Zo\xc3\xab\x7f" "e\r", "Zoe", "Zoe "},
      // Keys are read by what they are, whatever set the door writes: a
      // BBS that translates the door's output passes the keys through.
      {"a CP437 terminal's byte, the door writing UTF-8", true, "Zo\x89\r", "Zo\xc3\xab", "Zo\x89 "},
      {"a UTF-8 terminal's character, the door writing CP437", false, "Zo\xc3\xab\r", "Zo\x89", "Zo\x89 "},
      {"a CP437 caller's byte", false, "Zo\x89\r", "Zo\x89", "Zo\x89 "},
      {"a sequence cut short: its first byte is CP437, the byte after it counts", true, "a\xc3(b\r",
       "a\xe2\x94\x9c(b", "a\xc3(b "},
      {"the same, the door writing CP437", false, "a\xc3(b\r", "a\xc3(b", "a\xc3(b "},
      {"a CP437 letter that could begin a sequence, then Enter", false, "Stra\xe1" "e\r", "Stra\xe1" "e",
       "Stra\xe1" "e "},
      {"bytes no character starts with are CP437", false, "\xc0\xaf\xff" "a\r", "\xc0\xaf\xff" "a",
       "\xc0\xaf\xff" "a "},
      {"an overlong sequence is three CP437 characters", false, "\xe0\x80\xaf" "a\r", "\xe0\x80\xaf" "a",
       "\xe0\x80\xaf" "a "},
      {"a surrogate likewise", false, "\xed\xa0\x80" "a\r", "\xed\xa0\x80" "a", "\xed\xa0\x80" "a "},
      {"four bytes: a character CP437 lacks", true, "\xf0\x9f\x98\x80\r", "\xf0\x9f\x98\x80", "? "},
      {"the door writing CP437 refuses what CP437 lacks", false, "\xc3\x98yvind\r", "yvind", "yvind ", 1},
      {"Left, then typing inserts", false, "abd\x1b[Dc\r", "abcd", "abcd "},
      {"inserting before a UTF-8 character", true, "Z\xc3\xab\x1b[Do\r", "Zo\xc3\xab", "Zo\x89 "},
      {"Home", false, "bc\x1b[Ha\r", "abc", "abc "},
      {"Home as ESC [ 1 ~ and ESC O H, End as ESC [ 4 ~", false, "c\x1b[1~b\x1bOHa\x1b[4~d\r", "abcd", "abcd "},
      {"Ctrl-A and Ctrl-E", false, "bc\x01" "a\x05" "d\r", "abcd", "abcd "},
      {"End", false, "ac\x1b[Db\x1b[Fd\r", "abcd", "abcd "},
      {"Right stops at the end", false, "ac\x1b[D\x1b[C\x1b[Cd\r", "acd", "acd "},
      {"Delete removes the character under the cursor", false, "abxc\x1b[D\x1b[D\x1b[3~\r", "abc", "abc  "},
      {"Delete at the end does nothing", false, "abc\x1b[3~\r", "abc", "abc "},
      {"backspace in the middle", false, "abxc\x1b[D\x7f\r", "abc", "abc  "},
      {"backspace at the start of the row does nothing", false, "abc\x1b[H\x7f\r", "abc", "abc "},
      {"Ctrl-U erases the row", false, "abc\x1b[D\x15x\r", "x", "x   "},
      {"Ctrl-W the word before the cursor", false, "one two\x17three\r", "one three", "one three "},
      {"Ctrl-W over blanks too", true, "one t\xc3\xa9  \x17x\r", "one x", "one x    "},
      {"Ctrl-W in the middle", false, "one two\x1b[D\x1b[D\x17x\r", "one xwo", "one xwo  "},
      {"the length limit counts characters", true, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\r",
       "\xc3\xa9\xc3\xa9\xc3\xa9", "\x82\x82\x82 ", 1, 3},
  };
  for (const TypedCase& c : cases) {
    Restart();
    CallerSession.AnsiMode = true;
    CallerSession.CallerUtf8 = c.utf8;
    Fake.Type(c.typed);
    EXPECT_EQ(Line(c.maxLen), c.result) << c.name;
    EXPECT_EQ(LocalText(1, 1, static_cast<int>(c.row.size())), c.row) << c.name;
    EXPECT_EQ(std::count(Fake.sent.begin(), Fake.sent.end(), '\a'), c.bells) << c.name;
  }
}

// A CP437 byte that could begin a UTF-8 sequence, typed on its own, is
// echoed once the rest of a sequence would have come.
TEST_F(Input, ALoneByteThatCouldBeginASequenceIsEchoedAfterAMoment) {
  Fake.Type("\xe1");
  Fake.onWait = [] { Fake.Type("\r"); };
  EXPECT_EQ(Line(), "\xe1");
  EXPECT_EQ(Fake.sent, "\xe1\r\n");
  EXPECT_GE(Fake.milliseconds, 200) << "waited for the rest, a moment";
  EXPECT_LE(Fake.milliseconds, 400);
  Fake.onWait = nullptr;
}

// A UTF-8 caller's row wraps at column 80 counted in characters, and the
// bound of 21 rows counts characters too.
TEST_F(Input, AUtf8CallersRowsCountCharacters) {
  std::string e = "\xc3\xa9";
  std::string row;
  for (int i = 0; i < 75; ++i) row += e;
  CallerSession.CallerUtf8 = true;
  Fake.Type(row + " hel\r");
  EXPECT_EQ(Line(), row + " hel");
  EXPECT_EQ(LocalText(2, 1, 4), "hel ") << "the word went down at column 80";
  Restart();
  CallerSession.CallerUtf8 = true;
  std::string paste;
  for (int i = 0; i < 2000; ++i) paste += e;
  Fake.Type(paste + "\r");
  EXPECT_EQ(Line().size(), 21u * 80 * 2) << "21 full rows of characters";
}

// The sysop's keys are PC characters; the caller reads them in the caller's set.
TEST_F(Input, TheSysopsCharacterReachesAUtf8CallerAsUtf8) {
  CallerSession.CallerUtf8 = true;
  Fake.Press("Z");
  Fake.Press("\x89");
  Fake.Press("\r");
  EXPECT_EQ(Line(), "Z\xc3\xab");
  EXPECT_EQ(Fake.TakeSent(), "Z\xc3\xab\r\n");
}

// A row that is full takes no character in its middle: it wraps only at its end.
TEST_F(Input, AFullRowRefusesAnInsert) {
  CallerSession.AnsiMode = true;
  Fake.Type(std::string(79, 'a') + "\x1b[Hb\r");
  EXPECT_EQ(Line(), std::string(79, 'a'));
  EXPECT_EQ(std::count(Fake.sent.begin(), Fake.sent.end(), '\a'), 1);
}

TEST_F(Input, TheSixthCharacterIsRefusedWithTheBell) {
  for (bool byHand : {true, false}) {
    Restart();
    std::string keys = "abcdefg\r";
    if (!byHand) Fake.Type(keys);
    Fake.onWait = [&] {
      Fake.Type(keys.substr(0, 1));
      keys.erase(0, 1);
    };
    EXPECT_EQ(Line(5), "abcde") << byHand;
    EXPECT_EQ(Fake.TakeSent(), byHand ? "abcde\a\a\r\n" : "abcde\a\r\n") << byHand;
  }
}

TEST_F(Input, AnAsteriskFromTheCallerIsIgnoredInFossilMode) {
  CallerSession.FossilMode = true;
  Fake.Type("a*b\r");
  EXPECT_EQ(Line(), "ab");
}

TEST_F(Input, NoEchoShowsNothing) {
  Fake.Type("secret\r");
  EXPECT_EQ(Line(0, 0, 0), "secret");
  EXPECT_EQ(Fake.TakeSent(), "\r\n");
}

TEST_F(Input, TheSysopTypesToo) {
  Fake.Press("o");
  Fake.Press("k");
  Fake.Press("\r");
  EXPECT_EQ(Line(), "ok");
  EXPECT_EQ(Fake.TakeSent(), "ok\r\n");
}

TEST_F(Input, BothSidesInOnePassTakeTheSysopsKey) {
  Fake.Type("a");
  Fake.Press("b");
  Fake.onWait = [] { Fake.Type("\r"); };
  EXPECT_EQ(Line(), "b");
}

TEST_F(Input, TimeOutCountsFromTheStartOfTheCall) {
  int32_t start = Fake.seconds;
  Fake.onWait = [] {
    if (Fake.seconds % 5 == 0) Fake.Type("a");  // keys do not extend it
  };
  EXPECT_EQ(Line(0, 0, 1, 30), "-1");
  EXPECT_EQ(Fake.seconds - start, 31);
  EXPECT_EQ(Fake.TakeSent().find("\r\n"), std::string::npos) << "no line break after a time-out";
}

TEST_F(Input, NegativeTimeOutCountsAsItsSize) {
  int32_t start = Fake.seconds;
  EXPECT_EQ(Line(0, 0, 1, -3), "-1");
  EXPECT_EQ(Fake.seconds - start, 4);
}

TEST_F(Input, ArrowResults) {
  CallerSession.ArrowKeys = 1;
  Fake.Type("H");
  EXPECT_EQ(Line(), "UP") << "the caller's byte 72";
  Fake.Press(ScanKey(0x50));
  EXPECT_EQ(Line(), "DOWN") << "the sysop's arrow";
  CallerSession.ArrowKeys = 0;
  Fake.Type("H\r");
  EXPECT_EQ(Line(), "H");
}

// A caller's cursor key as today's terminals send it gives the same result as
// the scan-code bytes; every other sequence, also one ending in H, is ignored.
TEST_F(Input, ArrowResultsFromTheCallersCursorKeys) {
  CallerSession.ArrowKeys = 1;
  const struct {
    std::string typed, result;
  } cases[] = {{"\x1b[A", "UP"}, {"\x1b[B", "DOWN"}, {"\x1bOC", "RIGHT"}, {"\x1bOD", "LEFT"},
               {"\x1b[H\x1b[1;5A\x1b[5~a\r", "a"}};
  for (const auto& c : cases) {
    Fake.Type(c.typed);
    EXPECT_EQ(Line(), c.result) << c.typed.substr(1);
    EXPECT_TRUE(Fake.incoming.empty()) << c.typed.substr(1);
  }
}

TEST_F(Input, ASequenceGoesOnIntoTheNextCall) {
  Fake.Type("ab\x1b[");
  EXPECT_EQ(Line(0, 0, 1, 2), "-1") << "the time-out ends the call inside the sequence";
  Fake.Type("Dc\r");
  EXPECT_EQ(Line(), "c");
}

TEST_F(Input, SkipNewlineEndsWithoutALineBreakOnce) {
  CallerSession.SkipNewline = 1;
  Fake.Type("a\r");
  EXPECT_EQ(Line(), "a");
  EXPECT_EQ(Fake.TakeSent(), "a");
  EXPECT_EQ(CallerSession.SkipNewline, 0);
}

TEST_F(Input, PromptHasMarkupAndTheEchoNever) {
  CallerSession.AnsiMode = true;
  Fake.Type("^x^\r");
  GetInput(0, 0, 3, 0, 0, "^Name^ > ", 3, 0, 0, 0, 1);
  EXPECT_EQ(CallerSession.InputLine, "^x^");
  std::string sent = Fake.TakeSent();
  EXPECT_NE(sent.find("\x1b[1;31;40mName"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[0;36;40m^\x1b[0m"), std::string::npos) << "the echo is shown as typed";
}

TEST_F(Input, WaitsBetweenPassesAndCountsTheCallersKeys) {
  Fake.onWait = [] {
    if (Fake.waits == 3) Fake.Type("a");
    if (Fake.waits == 6) Fake.Type("\r");
  };
  int32_t start = Fake.seconds;
  EXPECT_EQ(Line(), "a");
  EXPECT_EQ(Fake.waits, 6) << "one sleep for each pass without input";
  EXPECT_EQ(CallerSession.LastKeyTime, start + 3);
}

// Between keys the door sleeps until the next thing falls due, not for a
// second at a time.
TEST_F(Input, SleepsUntilTheNextThingFallsDue) {
  const struct {
    const char* name;
    std::function<void()> scene;
    int32_t timeout, sleep;
  } cases[] = {
      {"a caller with the sysop watching: the status line", [] {}, 0, 30},
      {"a caller, headless: the first port refresh", [] { Fake.console = false; }, 0, 50},
      {"a local call, headless: the idle time-out",
       [] {
         Fake.console = false;
         CallerSession.LocalOnly = true;
         CallerSession.ConnectSpeed = "LOCAL";
       },
       0, 301},
      {"the caller's time: the minute it runs out",
       [] {
         Fake.console = false;
         CallerSession.LocalOnly = true;
         CallerSession.ConnectSpeed = "LOCAL";
         CallerSession.StartMinutesLeft = 3;
       },
       0, 120},
      {"the input's own time-out", [] { Fake.console = false; }, 20, 21},
  };
  for (const auto& c : cases) {
    Restart();
    c.scene();
    Fake.onWait = [] { CallerSession.LocalOnly == 1 ? Fake.Press("\r") : Fake.Type("\r"); };
    Line(0, 0, 1, c.timeout);
    ASSERT_FALSE(Fake.slept.empty()) << c.name;
    EXPECT_EQ(Fake.slept[0], c.sleep) << c.name;
  }
}

TEST_F(Input, LongInputWrapsAtWordsAndBackspaceUnwraps) {
  SessionRecord& s = CallerSession;
  Fake.Type(std::string(75, 'a') + " hel");
  Fake.Type("lo");
  Fake.Type("\b\b\b\b\b");  // back over "hello" into the first line
  Fake.Type("x\r");
  EXPECT_EQ(Line(), std::string(75, 'a') + " x");
  EXPECT_EQ(s.CursorRow, 2) << "the line break after Enter";
}

// The word moved down is rubbed out of the row above: an ANSI caller gets
// blanks over it, a plain one backspace, blank, backspace per character.
TEST_F(Input, TheWordMovedDownLeavesTheRowAbove) {
  const struct {
    bool ansi;
    std::string wrap;
  } cases[] = {
      {false, "hel\b \b\b \b\b \b\r\nhel"},
      {true, "\x1b[1;77f\x1b[0;36;40m   \x1b[0m\r\n\x1b[2;1f\x1b[0;36;40mhel\x1b[0m"},
  };
  for (const auto& c : cases) {
    Restart();
    CallerSession.AnsiMode = c.ansi;
    Fake.Type(std::string(75, 'a') + " hel");
    std::string above, below;
    Fake.onWait = [&] {
      above = LocalText(1, 75, 6);
      below = LocalText(2, 1, 4);
      Fake.Type("\r");
    };
    Line();
    EXPECT_NE(Fake.sent.find(c.wrap), std::string::npos) << c.ansi;
    EXPECT_EQ(above, "a     ") << c.ansi;
    EXPECT_EQ(below, "hel ") << c.ansi;
  }
}

TEST_F(Input, UnwrappingPutsTheCursorBackAtTheEndOfTheFirstLine) {
  SessionRecord& s = CallerSession;
  Fake.Type(std::string(75, 'a') + " hel" + "\b\b\b");
  int16_t rowAfter = 0, colAfter = 0;
  Fake.onWait = [&] {
    rowAfter = s.CursorRow;
    colAfter = s.CursorCol;
    Fake.Type("\r");
  };
  Line();
  EXPECT_EQ(rowAfter, 1);
  EXPECT_EQ(colAfter, 77) << "just after the space that ended the first line";
  EXPECT_EQ(s.InputLine, std::string(75, 'a') + " ");
}

// The last blank lands in column 79: the word moved down is empty, and so is
// the new row. A backspace there brings the row above back; the next deletes.
TEST_F(Input, BackspaceOnTheEmptyRowOfAWrapGoesBackUp) {
  SessionRecord& s = CallerSession;
  s.CursorCol = 45;  // just after the application's prompt
  Fake.Type("aaaa bbbb cccc dddd eeee ffff gggg \b");
  int16_t rowAfter = 0, colAfter = 0;
  Fake.onWait = [&] {
    if (rowAfter != 0) return;
    rowAfter = s.CursorRow;
    colAfter = s.CursorCol;
    Fake.Type("\bx\r");
  };
  EXPECT_EQ(Line(), "aaaa bbbb cccc dddd eeee ffff ggggx");
  EXPECT_EQ(rowAfter, 1);
  EXPECT_EQ(colAfter, 80) << "just after the blank in column 79";
}

// However much is pasted, the line holds at most the 21 rows the editor can
// show; what comes after is refused with the bell.
TEST_F(Input, TheLineIsBoundedAndKeepsWhatCameFirst) {
  std::string words;
  for (int i = 0; i < 1000; ++i) words += "ab ";
  const struct {
    const char* name;
    std::string typed;
    size_t kept;
  } cases[] = {
      {"no blanks: 21 full rows", std::string(3000, 'x'), 21 * 80},
      {"a blank in column 80 wraps an empty word", std::string(100, 'x') + " " + std::string(3000, 'y'), 21 * 80},
      {"short words: 78 to a row, the 21st wrap refused", words, 21 * 78},
  };
  for (const auto& c : cases) {
    Restart();
    Fake.Type(c.typed + "\r");
    std::string line = Line();
    EXPECT_EQ(line.size(), c.kept) << c.name;
    EXPECT_EQ(c.typed.substr(0, line.size()), line) << c.name << ": what came first is kept";
    EXPECT_EQ(std::count(Fake.sent.begin(), Fake.sent.end(), '\a'), 1) << c.name << ": one bell for the paste";
  }
}

}  // namespace
