// What the caller's terminal receives from the output routines, byte for byte,
// and what the local screen shows.
#include <functional>

#include "display/display.h"
#include "tests/fake/session_fixture.h"

using namespace portal;

namespace {

// Calls the output routines with a fake in place of the caller's line and compares the bytes it
// collected with exact strings. The table in CallerByteStreams resets the session for each row,
// lets the row adjust it, makes the call, then checks the bytes and the tracked cursor. The later
// tests read the local screen back cell by cell, or save a screen and restore it. Fake.TakeSent()
// hands over what has been sent so far, so tests that send something while preparing call it once
// to drop that before the part they check.
const std::string E = "\x1b";

// Builds one colour sequence: "1;31;40" becomes ESC[1;31;40m, bright red on black, and "0" resets.
// The expected strings keep a reset and the colour after it as two sequences, because the
// comparison is byte for byte.
std::string Sgr(const char* code) { return E + "[" + code + "m"; }

class Output : public SessionTest {};

// One row of the table. The expected text is the whole stream, so an extra or a repeated sequence
// fails the row even where a terminal would show the same picture.
struct StreamCase {
  const char* name;
  std::function<void(SessionRecord&)> setup;
  std::function<void()> call;
  std::string expected;
  int16_t row, col;  // the tracked cursor afterwards
};

TEST_F(Output, CallerByteStreams) {
  auto noSetup = [](SessionRecord&) {};
  // After the text, the arguments of Display are foreground, background, blink, bell, row, column,
  // line breaks, centring, case and markup. A row or column of 0 keeps the current one. Centring
  // counts the visible characters only: the 27 of the worked example start at (80 - 27) / 2 = 26
  // and leave the cursor at 53. Ninety characters from column 5 fill 76 places up to column 80,
  // and the other 14 end at column 15 of the next row. ClrScr takes 12 and 20 both as red, 40 as
  // black.
  const StreamCase cases[] = {
      {"worked example", noSetup,
       [] { Display(" Press (%}ENTER}) to Continue ", 12, 0, 0, 0, 23, 1, 0, 1, 0, 1); },
       E + "[23;26f" + Sgr("1;31;40") + " Press (" + Sgr("0") + Sgr("1;37;40") + Sgr("5;37;40") + "ENTER" +
           Sgr("0") + Sgr("1;31;40") + ") to Continue " + Sgr("0"),
       23, 53},
      {"positioning only", noSetup, [] { Display("", 15, 0, 0, 0, 5, 10, 0, 0, 0, 0); },
       E + "[5;10f" + Sgr("1;37;40") + Sgr("0"), 5, 10},
      {"row 30 is row 23", noSetup, [] { Display("x", 7, 0, 0, 0, 30, 0, 0, 0, 0, 0); },
       E + "[23;1f" + Sgr("0;37;40") + "x" + Sgr("0"), 23, 2},
      {"row 0 keeps the row", [](SessionRecord& s) { s.CursorRow = 4, s.CursorCol = 9; },
       [] { Display("y", 7, 0, 0, 0, 0, 0, 0, 0, 0, 0); }, E + "[4;9f" + Sgr("0;37;40") + "y" + Sgr("0"), 4, 10},
      {"centred", noSetup, [] { Display("abc", 3, 0, 0, 0, 0, 9, 0, 1, 0, 0); },
       E + "[1;38f" + Sgr("0;36;40") + "abc" + Sgr("0"), 1, 41},
      {"over 80 characters is not centred, and wraps", noSetup,
       [] { Display(std::string(90, 'a'), 7, 0, 0, 0, 0, 5, 0, 1, 0, 0); },
       E + "[1;5f" + Sgr("0;37;40") + std::string(90, 'a') + Sgr("0"), 2, 15},
      {"wide letters take two columns", [](SessionRecord& s) { s.CallerUtf8 = 1; },
       [] { Display("\u65e5\u672c", 7, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
       E + "[1;1f" + Sgr("0;37;40") + "\u65e5\u672c" + Sgr("0"), 1, 5},
      {"a combining mark none", [](SessionRecord& s) { s.CallerUtf8 = 1; },
       [] { Display("e\u0301", 7, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
       E + "[1;1f" + Sgr("0;37;40") + "e\u0301" + Sgr("0"), 1, 2},
      {"once scrolled, a column of the row is reached from its start",
       [](SessionRecord& s) { s.CursorRow = 23; },
       [] {
         // A break on row 23 scrolls the caller's screen while the tracked row stays 23. From then
         // on the expected stream no longer addresses the row by number.
         NewLine(1);
         // Column 9 is reached by a carriage return and eight steps to the right, and the letter
         // then leaves the cursor at 10.
         Display("x", 7, 0, 0, 0, 0, 9, 0, 0, 0, 0);
       },
       "\r\n\r" + E + "[8C" + Sgr("0;37;40") + "x" + Sgr("0"), 23, 10},
      {"centre 2 does not centre", noSetup, [] { Display("abc", 7, 0, 0, 0, 0, 10, 0, 2, 0, 0); },
       E + "[1;10f" + Sgr("0;37;40") + "abc" + Sgr("0"), 1, 13},
      {"unpaired code after a percent sign", noSetup, [] { Display("50%@ off", 7, 0, 0, 0, 0, 0, 0, 0, 0, 1); },
       E + "[1;1f" + Sgr("0;37;40") + "50%@ off" + Sgr("0"), 1, 7},
      {"unpaired code, plain caller", [](SessionRecord& s) { s.AnsiMode = false; },
       [] { Display("50%@ off", 7, 0, 0, 0, 0, 0, 0, 0, 0, 1); }, "50 off", 1, 7},
      {"nested spans return to the base colour", noSetup,
       [] { Display("a|b^c^d|e", 7, 0, 0, 0, 0, 0, 0, 0, 0, 1); },
       E + "[1;1f" + Sgr("0;37;40") + "a" + Sgr("0") + Sgr("1;35;40") + "b" + Sgr("0") + Sgr("1;31;40") + "c" +
           Sgr("0") + Sgr("0;37;40") + "d" + Sgr("0") + Sgr("0;37;40") + "e" + Sgr("0"),
       1, 6},
      {"dark prefix", noSetup, [] { Display("*@dark@", 7, 0, 0, 0, 0, 0, 0, 0, 0, 1); },
       E + "[1;1f" + Sgr("0;37;40") + Sgr("0") + Sgr("0;36;40") + "dark" + Sgr("0") + Sgr("0;37;40") + Sgr("0"), 1,
       5},
      {"blinking dark prefix", noSetup, [] { Display("%*{x{", 7, 0, 0, 0, 0, 0, 0, 0, 0, 1); },
       E + "[1;1f" + Sgr("0;37;40") + Sgr("0") + Sgr("5;33;40") + "x" + Sgr("0") + Sgr("0;37;40") + Sgr("0"), 1, 2},
      {"markup off shows the codes", noSetup, [] { Display("^a^", 7, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
       E + "[1;1f" + Sgr("0;37;40") + "^a^" + Sgr("0"), 1, 4},
      {"blinking bright text", noSetup, [] { Display("Hi", 11, 1, 1, 0, 0, 0, 0, 0, 0, 0); },
       E + "[1;1f" + Sgr("1;36;44") + Sgr("5;36;44") + "Hi" + Sgr("0"), 1, 3},
      {"blinking dark text", noSetup, [] { Display("Hi", 3, 0, 1, 0, 0, 0, 0, 0, 0, 0); },
       E + "[1;1f" + Sgr("5;36;40") + "Hi" + Sgr("0"), 1, 3},
      {"colour off with ANSI on", [](SessionRecord& s) { s.ColorMode = false; },
       [] { Display("^red^ text", 12, 0, 0, 0, 0, 0, 0, 0, 0, 1); }, E + "[1;1fred text" + Sgr("0"), 1, 9},
      {"plain caller with bell", [](SessionRecord& s) { s.AnsiMode = false; },
       [] { Display("^Hi^", 12, 0, 0, 1, 5, 5, 0, 0, 0, 1); }, "Hi\a", 5, 7},
      {"upper and lower case", noSetup,
       [] {
         // Case 1 sends upper case and -1 lower case. The second call gives no position, so it
         // goes on at column 6, where the five letters of the first ended.
         Display("MiXed", 7, 0, 0, 0, 0, 0, 0, 0, 1, 0);
         Display("MiXed", 7, 0, 0, 0, 0, 0, 0, 0, -1, 0);
       },
       E + "[1;1f" + Sgr("0;37;40") + "MIXED" + Sgr("0") + E + "[1;6f" + Sgr("0;37;40") + "mixed" + Sgr("0"), 1, 11},
      {"text then line break", noSetup, [] { Display("ok", 7, 0, 0, 0, 0, 0, 1, 0, 0, 0); },
       E + "[1;1f" + Sgr("0;37;40") + "ok" + Sgr("0") + "\r\n", 2, 1},
      {"a local call sends nothing", [](SessionRecord& s) { s.LocalOnly = true; },
       [] { Display("x", 7, 0, 0, 0, 0, 0, 1, 0, 0, 0); }, "", 2, 1},
      {"line break at row 22", [](SessionRecord& s) { s.CursorRow = 22; }, [] { NewLine(1); }, "\r\n", 23, 1},
      {"line break at row 23 scrolls the caller", [](SessionRecord& s) { s.CursorRow = 23; }, [] { NewLine(1); },
       "\r\n", 23, 1},
      {"three line breaks from row 22", [](SessionRecord& s) { s.CursorRow = 22; }, [] { NewLine(3); },
       "\r\n\r\n\r\n", 23, 1},
      {"no line break keeps the column", [](SessionRecord& s) { s.CursorCol = 7; }, [] { NewLine(0); }, "", 1, 7},
      {"clear screen", [](SessionRecord& s) { s.CursorRow = 9, s.CursorCol = 9; }, [] { ClrScr(0); },
       Sgr("1;37;40") + E + "[2J", 1, 1},
      {"clear screen without ANSI", [](SessionRecord& s) { s.AnsiMode = false; }, [] { ClrScr(0); }, "\f", 1, 1},
      {"clear to red", noSetup, [] { ClrScr(12); }, Sgr("1;37;41") + E + "[2J", 1, 1},
      {"clear with colour 20", noSetup, [] { ClrScr(20); }, Sgr("1;37;41") + E + "[2J", 1, 1},
      {"clear with colour 40 is black", noSetup, [] { ClrScr(40); }, Sgr("1;37;40") + E + "[2J", 1, 1},
      {"clear to the end of a line", [](SessionRecord& s) { s.CursorRow = 3, s.CursorCol = 3; },
       [] { ClrEol(10, 5, 1); },
       E + "[10;5f" + Sgr("0;30;40") + Sgr("0") + Sgr("1;37;44") + E + "[0K" + E + "[10;5f" + Sgr("0;30;40") +
           Sgr("0"),
       10, 5},
      {"clear off the screen does nothing", [](SessionRecord& s) { s.CursorRow = 3, s.CursorCol = 4; },
       [] {
         // Row 24, column 81 and row 0 lie just outside the 23 rows and 80 columns that may be
         // cleared. Each call must send nothing and leave the cursor where it was.
         ClrEol(24, 1, 0);
         ClrEol(5, 81, 0);
         ClrEol(0, 1, 0);
       },
       "", 3, 4},
  };
  for (const StreamCase& c : cases) {
    // The reset comes before the row's own setup, so no flag or cursor position carries over from
    // the row before.
    ResetSession();
    c.setup(CallerSession);
    c.call();
    EXPECT_EQ(Fake.TakeSent(), c.expected) << c.name;
    EXPECT_EQ(CallerSession.CursorRow, c.row) << c.name;
    EXPECT_EQ(CallerSession.CursorCol, c.col) << c.name;
  }
}

TEST_F(Output, AnsiColourSequences) {
  // The same two strings serve all four calls, so AnsiColor must replace their contents and not
  // append to them.
  std::string f, b;
  AnsiColor(3, 0, f, b);
  // The halves form one sequence only when joined, the foreground ending in a semicolon and the
  // background in the closing m. The bar between them pins down where the split falls.
  EXPECT_EQ(f + "|" + b, E + "[0;36;|40m");
  AnsiColor(20, 9, f, b);
  // Foreground 20 and background 9 are out of range and become bright white and black. They are
  // not wrapped round, as 9 would otherwise give blue.
  EXPECT_EQ(f + "|" + b, E + "[1;37;|40m");
  AnsiColor(8, 7, f, b);
  EXPECT_EQ(f + "|" + b, E + "[1;30;|47m");
  CallerSession.ColorMode = false;
  AnsiColor(4, 1, f, b);
  // With colour off, any pair comes out as bright white on black.
  EXPECT_EQ(f + "|" + b, E + "[1;37;|40m");
}

TEST_F(Output, LocalCopyShowsTheSpansInTheirColours) {
  Display(" Press (%}ENTER}) to Continue ", 12, 0, 0, 0, 23, 1, 0, 1, 0, 1);
  EXPECT_EQ(LocalText(23, 26, 27), " Press (ENTER) to Continue ");
  EXPECT_EQ(ConCell(23, 26).attr, 0x0C);
  // The eight characters before the word put it at column 26 + 8 = 34. In the attribute 0x80 is
  // blink and 0x0F bright white, while the text on either side has 0x0C, bright red.
  EXPECT_EQ(ConCell(23, 34).attr, 0x8F) << "ENTER blinks in bright white";
  EXPECT_EQ(ConCell(23, 39).attr, 0x0C);
  EXPECT_EQ(ConAttr(), 0x0F) << "the local colour is left bright white on black";
}

TEST_F(Output, LocalCopyWithoutAnsiIsPlainText) {
  CallerSession.AnsiMode = false;
  Display("a ^red^ word", 3, 0, 0, 0, 5, 5, 0, 0, 0, 1);
  // The colour codes vanish, and the text still lands at row 5, column 5 of the local screen,
  // though a caller without ANSI is sent no positioning.
  EXPECT_EQ(LocalText(5, 5, 10), "a red word");
}

TEST_F(Output, LocalScreenOffWritesNothingLocally) {
  CallerSession.LocalDisplay = false;
  Display("hidden", 7, 0, 0, 0, 4, 1, 0, 0, 0, 0);
  EXPECT_EQ(LocalText(4, 1, 6), "      ");
  // Turning the local screen off must not silence the caller.
  EXPECT_NE(Fake.TakeSent(), "");
}

TEST_F(Output, ClearScreenRedrawsTheStatusLine) {
  CallerSession.FullName = "JOHN SMITH";
  // Junk on the status row proves that ClrScr draws the line anew and does not just leave an old
  // one standing.
  ConPutText(24, 1, "garbage", 0x07);
  Display("text", 7, 0, 0, 0, 5, 5, 0, 0, 0, 0);
  ClrScr(0);
  EXPECT_EQ(LocalText(5, 5, 4), "    ");
  EXPECT_EQ(LocalText(24, 3, 17), "() JOHN SMITH    ");
  EXPECT_EQ(ConCell(24, 3).attr, 0x70);
}

// A saved screen is repainted in runs of one colour; a change of colour writes
// the run so far, then the changed character alone.
TEST_F(Output, ScreenRestoreRuns) {
  // Gives the first row three colour changes: A and B in the normal colour, C in bright yellow on
  // blue, then D and the blanks in the normal colour again.
  ConWrite(E + "[1;1fAB" + Sgr("1;33;44") + "C" + Sgr("0") + "D");
  ScreenBuffer saved;
  ScrSave(saved, 0, 1);
  // 25 rows of 80 cells. The restore below depends on a full buffer, so the test stops here if the
  // size is wrong.
  ASSERT_EQ(saved.size(), 2000u);
  Fake.TakeSent();
  ScrRestore(saved);
  std::string sent = Fake.TakeSent();
  std::string clear = Sgr("1;37;40") + E + "[2J";
  // At D the colour changes again while the run after C is still empty, so an empty run in C's
  // colour goes out first, then D alone. The other 80 - 4 = 76 cells of the row follow as one run
  // from column 5.
  std::string row1 = E + "[1;1f" + Sgr("0;37;40") + "AB" + Sgr("0") + E + "[1;3f" + Sgr("1;33;44") + "C" + Sgr("0") +
                     E + "[1;4f" + Sgr("1;33;44") + Sgr("0") + E + "[1;4f" + Sgr("0;37;40") + "D" + Sgr("0") +
                     E + "[1;5f" + Sgr("0;37;40") + std::string(76, ' ') + Sgr("0") + "\r\n";
  std::string row2 = E + "[2;1f" + Sgr("0;37;40") + std::string(80, ' ') + Sgr("0") + "\r\n";
  ASSERT_EQ(sent.substr(0, clear.size() + row1.size() + row2.size()), clear + row1 + row2);
  std::string row23 = E + "[23;1f" + Sgr("0;37;40") + std::string(80, ' ') + Sgr("0");
  // The last row ends without a line break, which on row 23 would scroll the picture up. The
  // ASSERT before this has shown that more has been sent than the length of this row, so the
  // subtraction cannot go below zero.
  EXPECT_EQ(sent.substr(sent.size() - row23.size()), row23) << "row 23 without a line break";
  EXPECT_EQ(LocalText(1, 1, 4), "ABCD");
  // 0x1E is background 1, blue, with foreground 14, bright yellow.
  EXPECT_EQ(ConCell(1, 3).attr, 0x1E);
}

// The PC characters of the saved screen reach a UTF-8 caller as UTF-8, and
// the local screen gets them back as they were.
TEST_F(Output, ScreenRestoreSpeaksTheCallersSet) {
  ConPutText(1, 1, "Zo\x89\xc4", 0x07);
  ScreenBuffer saved;
  ScrSave(saved, 0, 1);
  // Set only after the save: the cells hold PC bytes, and the conversion belongs to the restore.
  CallerSession.CallerUtf8 = true;
  Fake.TakeSent();
  ScrRestore(saved);
  EXPECT_NE(Fake.TakeSent().find("Zo\xc3\xab\xe2\x94\x80"), std::string::npos);
  // The fifth cell is still blank, so each of the two converted characters came back as a single
  // cell.
  EXPECT_EQ(LocalText(1, 1, 5), "Zo\x89\xc4 ");
}

TEST_F(Output, ScreenRestoreRepaintsBlinkAndRows1To23Only) {
  ConPutText(2, 1, "B", 0x8C);
  // Row 24 belongs to the local status line. It is part of the saved screen but must not reach the
  // caller.
  ConPutText(24, 1, "STATUS", 0x70);
  ScreenBuffer saved;
  ScrSave(saved, 0, 1);
  Fake.TakeSent();
  ScrRestore(saved);
  std::string sent = Fake.TakeSent();
  // 0x8C is blink with bright red, which goes out as two sequences, the bright colour first and
  // then the blink.
  EXPECT_NE(sent.find(E + "[2;1f" + Sgr("1;31;40") + Sgr("5;31;40") + "B"), std::string::npos);
  EXPECT_EQ(sent.find("STATUS"), std::string::npos);
  EXPECT_EQ(ConCell(2, 1).attr, 0x8C);
}

}  // namespace
