// The local screen model fed ANSI text, compared cell by cell.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>

#include "platform/platform.h"

using namespace portal;

namespace {

// Checks a screen model of 25 rows by 80 columns by feeding it text and then reading back
// characters, attributes and the cursor position, all counted from 1. The model's state is shared
// between calls, so the screen tests begin with ConReset, and a region or colour is set before the
// write that depends on it. Stream input through ConWrite moves the cursor and scrolls, while
// direct writes such as ConPutText place text at a given position. The last tests need no screen
// and check the glyph table and the conversion of PC codes to UTF-8.
struct Cells {
  int row, col;
  std::string text;
  uint8_t attr;
};

struct Case {
  const char* name;
  // A value below 25 also makes the loop put a marker in row 24, which the input must leave alone.
  int regionBottom;
  std::string before;  // written directly first, in white on black, from row 1
  std::string input;
  std::vector<Cells> expect;
  int row, col;  // where the cursor ends
};

// The narrowing to char lets codes above 0x7F, such as 0xC9, compare equal to the bytes of the
// expected string.
std::string RowText(int row, int col, size_t length) {
  std::string s;
  for (size_t i = 0; i < length; ++i) s += static_cast<char>(ConCell(row, col + static_cast<int>(i)).ch);
  return s;
}

// Every cell under the text must carry the one attribute, so a run with two colours needs two
// Cells entries. EXPECT rather than ASSERT lets the remaining cells be reported after a mismatch.
void ExpectCells(const Cells& c, const char* name) {
  EXPECT_EQ(RowText(c.row, c.col, c.text.size()), c.text) << name << " at " << c.row << "," << c.col;
  for (size_t i = 0; i < c.text.size(); ++i) {
    int col = c.col + static_cast<int>(i);
    EXPECT_EQ(ConCell(c.row, col).attr, c.attr) << name << " attribute at " << c.row << "," << col;
  }
}

const std::string E = "\x1b";

TEST(ScreenModel, AnsiText) {
  // The attribute byte holds the foreground in bits 0 to 2, bright in bit 3, the background in
  // bits 4 to 6 and blink in bit 7. ANSI numbers red 1 and blue 4, the attribute the other way
  // round: 1;31;44 gives 4 + 8 + 0x10 = 0x1C. A line feed keeps the column, so in "abc\rX\nY\bZ"
  // the Y lands in column 2 and Z replaces it. The literal "\x01" "D" is split because D is a hex
  // digit and would otherwise join the escape.
  const Case cases[] = {
      {"text starts at home in white", 25, "", "Hi", {{1, 1, "Hi", 0x07}}, 1, 3},
      {"positions with f and H", 25, "", E + "[5;10fA" + E + "[7;2HB", {{5, 10, "A", 0x07}, {7, 2, "B", 0x07}}, 7, 3},
      {"empty position is home", 25, "", E + "[5;5f" + E + "[HX", {{1, 1, "X", 0x07}}, 1, 2},
      {"positions clamp to the screen", 25, "", E + "[99;99fZ", {{25, 80, "Z", 0x07}}, 25, 80},
      {"dark colour", 25, "", E + "[0;36;40mC", {{1, 1, "C", 0x03}}, 1, 2},
      {"bright on a background", 25, "", E + "[1;31;44mD", {{1, 1, "D", 0x1C}}, 1, 2},
      {"bright then blink added", 25, "", E + "[1;37;40m" + E + "[5;37;40mE", {{1, 1, "E", 0x8F}}, 1, 2},
      {"dark blink", 25, "", E + "[5;33;41mF", {{1, 1, "F", 0xC6}}, 1, 2},
      {"reset", 25, "", E + "[1;33;41m" + E + "[0mG" + E + "[mH", {{1, 1, "GH", 0x07}}, 1, 3},
      {"reverse", 25, "", E + "[0;34;47m" + E + "[7mR", {{1, 1, "R", 0x17}}, 1, 2},
      {"erase display clears all and homes", 25, "xxxxx", E + "[44m" + E + "[2J",
       {{1, 1, "     ", 0x17}, {25, 76, "     ", 0x17}}, 1, 1},
      {"erase to end of line", 25, "ABCDEF", E + "[1;3f" + E + "[K", {{1, 1, "AB    ", 0x07}}, 1, 3},
      {"erase line keeps the colour", 25, "ABCDEF", E + "[1;3f" + E + "[0;37;41m" + E + "[0K",
       {{1, 1, "AB", 0x07}, {1, 3, "    ", 0x47}}, 1, 3},
      {"CR, LF and backspace", 25, "", "abc\rX\nY\bZ", {{1, 1, "Xbc", 0x07}, {2, 1, " Z", 0x07}}, 2, 3},
      {"bell is not shown", 25, "", "a\ab", {{1, 1, "ab", 0x07}}, 1, 3},
      {"tab to the next stop of 8", 25, "", "a\tb", {{1, 1, "a       b", 0x07}}, 1, 10},
      {"text wraps after column 80", 25, "", E + "[1;79fABC", {{1, 79, "AB", 0x07}, {2, 1, "C", 0x07}}, 2, 2},
      {"the last column waits to wrap", 23, "", E + "[23;80fQ", {{23, 80, "Q", 0x07}}, 23, 80},
      {"scrolling stays in the region", 23, "", E + "[22;1fUP" + E + "[23;1fLAST\r\nNEXT",
       {{21, 1, "UP", 0x07}, {22, 1, "LAST", 0x07}, {23, 1, "NEXT", 0x07}}, 23, 5},
      {"line feed below the region does not scroll", 23, "", E + "[23;1fKEEP" + E + "[25;1fX\nY",
       {{23, 1, "KEEP", 0x07}, {25, 1, "XY", 0x07}}, 25, 3},
      {"save and restore the cursor", 25, "", E + "[3;4f" + E + "[s" + E + "[10;10f" + E + "[uK",
       {{3, 4, "K", 0x07}}, 3, 5},
      {"relative moves clamp", 25, "", E + "[5;5f" + E + "[2A" + E + "[3C" + E + "[1B" + E + "[9DX",
       {{4, 1, "X", 0x07}}, 4, 2},
      {"PC characters are shown as themselves", 25, "", "\x01\xc9\xcd\xbb\xb0\xdb",
       {{1, 1, "\x01\xc9\xcd\xbb\xb0\xdb", 0x07}}, 1, 7},
      {"unknown sequences are ignored", 25, "", "A" + E + "[?7h" + E + "[12;3zB" + E + "[6nC",
       {{1, 1, "ABC", 0x07}}, 1, 4},
      {"a broken sequence ends at a control byte", 25, "", E + "[1;\x01" "D", {{1, 1, "\x01" "D", 0x07}}, 1, 3},
      {"a lone escape is dropped", 25, "", "A" + E + "XB", {{1, 1, "AXB", 0x07}}, 1, 4},
      {"cursor visibility", 25, "", E + "[?25l", {}, 1, 1},
  };
  for (const Case& c : cases) {
    ConReset();
    ConSetRegion(1, c.regionBottom);
    ConPutText(1, 1, c.before, 0x07);
    // Written directly, so the cursor still stands where the reset left it when the input begins.
    if (c.regionBottom < 25) ConPutText(24, 1, "STATUS", 0x70);
    ConWrite(c.input);
    for (const Cells& cells : c.expect) ExpectCells(cells, c.name);
    EXPECT_EQ(ConRow(), c.row) << c.name;
    EXPECT_EQ(ConCol(), c.col) << c.name;
    if (c.regionBottom < 25) ExpectCells({24, 1, "STATUS", 0x70}, c.name);
  }
  // Reads what the last case, ESC[?25l, left behind. A case added after it would run ConReset
  // first, and this would no longer test that sequence.
  EXPECT_FALSE(ConCursorShown());
}

TEST(ScreenModel, ScrollFillsTheNewLineInTheCurrentColour) {
  ConReset();
  ConSetRegion(1, 23);
  // Q fills the last cell of the region and its wrap stays pending across the colour change. R
  // then triggers the wrap, which scrolls rows 1 to 23 up by one: Q moves to row 22, and row 23 is
  // filled with 0x17 before R lands in its first column.
  ConWrite(E + "[1;1fTOP" + E + "[23;80fQ" + E + "[0;37;44mR");
  ExpectCells({1, 1, "   ", 0x07}, "top row scrolled away");
  ExpectCells({22, 80, "Q", 0x07}, "the waiting character moved up");
  ExpectCells({23, 1, "R", 0x17}, "the wrapped character");
  ExpectCells({23, 2, "  ", 0x17}, "new row in the current colour");
}

TEST(ScreenModel, DirectWritesClipAtTheEdge) {
  ConReset();
  // Only columns 78 to 80 exist, so D and E are dropped instead of wrapping to another row.
  ConPutText(25, 78, "ABCDE", 0x4E);
  ConPutText(26, 1, "gone", 0x07);
  ConPutText(0, 1, "gone", 0x07);
  ExpectCells({25, 78, "ABC", 0x4E}, "clipped");
  // Direct writes leave the cursor at home.
  EXPECT_EQ(ConRow(), 1);
  EXPECT_EQ(ConCol(), 1);
}

TEST(ScreenModel, ClearRegionLeavesTheStatusRows) {
  ConReset();
  ConPutText(24, 1, "STATUS", 0x70);
  ConPutText(10, 1, "TEXT", 0x07);
  ConSetRegion(1, 23);
  // The clear fills with the current attribute, so this must come before it.
  ConSetAttr(0x17);
  ConClearRegion();
  ExpectCells({10, 1, "    ", 0x17}, "cleared");
  ExpectCells({24, 1, "STATUS", 0x70}, "kept");
  EXPECT_EQ(ConRow(), 1);
}

TEST(ScreenModel, SavedCellsHoldCharacterAndAttribute) {
  ConReset();
  ConPutText(1, 1, "A", 0x1E);
  ConPutText(2, 1, "B", 0x8C);
  std::vector<uint16_t> cells = ConSaveCells();
  // ASSERT, because the indexing below would run past the end of a shorter vector.
  ASSERT_EQ(cells.size(), 2000u);
  // The attribute is the high byte and the character the low one: 0x1E and 'A' (0x41) give 0x1E41.
  // Cells run row by row, so row 2, column 1 is index 80.
  EXPECT_EQ(cells[0], 0x1E41);
  EXPECT_EQ(cells[80], 0x8C42);
  EXPECT_EQ(cells[1999], 0x0720);
}

// Each cell as a UTF-8 terminal shows it: a wide character's right half adds nothing.
std::string Shown(int row, int from, int to) {
  std::string s;
  for (int c = from; c <= to; ++c) {
    ScreenCell cell = ConCell(row, c);
    // Must come before the next test, which takes any other nonzero value of wide as a code point
    // to append.
    if (cell.wide == ScreenCell::kRightHalf) continue;
    if (cell.wide) Utf8Append(s, cell.wide);
    else s += cell.ch < 0x80 ? std::string(1, static_cast<char>(cell.ch)) : ConUnicode(cell.ch);
  }
  return s;
}

TEST(ScreenModel, Utf8TextIsShownAsTheCallerSeesIt) {
  struct Utf8Case {
    const char* name;
    std::string input;
    bool utf8;
    int row;
    std::string shown;  // of that row, columns 1 to 6
    int endRow, endCol;
  } cases[] = {
      {"a letter CP437 has", "Zo\u00eb", true, 1, "Zo\u00eb   ", 1, 4},
      {"one it lacks, one column", "\u00d8YVIND", true, 1, "\u00d8YVIND", 1, 7},
      {"two columns each", "\u65e5\u672cx", true, 1, "\u65e5\u672cx ", 1, 6},
      {"a combining mark stays with its letter", "e\u0301x", true, 1, "ex    ", 1, 3},
      {"a byte of no sequence is CP437's", "\xc3(", true, 1, "\u251c(    ", 1, 3},
      {"CP437 text is bytes", "\u00d8", false, 1, "\u251c\u00ff    ", 1, 3},
      {"a wide letter at the last column goes to the next row", E + "[1;80f\u65e5", true, 2, "\u65e5    ", 2, 3},
      {"a letter over its right half takes the whole", "\u65e5" + E + "[1;2fx", true, 1, " x    ", 1, 3},
      {"a letter over its left half takes the whole", "\u65e5" + E + "[1;1fx", true, 1, "x     ", 1, 2},
      {"an erase from its right half takes the whole", "\u65e5y" + E + "[1;2f" + E + "[K", true, 1, "      ", 1, 2},
      {"a scroll moves it", E + "[25;1f\u00d8\u65e5\n", true, 24, "\u00d8\u65e5   ", 25, 4},
  };
  for (const Utf8Case& c : cases) {
    ConReset();
    ConWrite(c.input, c.utf8);
    EXPECT_EQ(Shown(c.row, 1, 6), c.shown) << c.name;
    EXPECT_EQ(ConRow(), c.endRow) << c.name;
    EXPECT_EQ(ConCol(), c.endCol) << c.name;
  }
  ConReset();
  ConWrite("\u00d8\u65e5", true);
  // A character CP437 lacks leaves '?' in ch. A wide one has that in its left half and a space in
  // its right.
  EXPECT_EQ(ConCell(1, 1).ch, '?') << "for whoever reads the bytes";
  EXPECT_EQ(ConCell(1, 2).ch, '?');
  EXPECT_EQ(ConCell(1, 3).ch, ' ');
  ConPutText(1, 1, "ab", 0x07);
  // The "b" covers the left half of the wide character. The trailing space proves that column 3
  // became an ordinary blank, since a leftover right half would add nothing to the string.
  EXPECT_EQ(Shown(1, 1, 3), "ab ") << "direct writes replace them";
  ConPutWide(1, 5, U'\u672c', 0x1E);
  EXPECT_EQ(Shown(1, 5, 6), "\u672c");
  // The right half takes the same attribute as the left.
  EXPECT_EQ(ConCell(1, 6).attr, 0x1E);
}

// Whatever arrives, the cursor stays on the screen and nothing outside the
// 2000 cells is touched (the sanitizers watch the second part).
TEST(ScreenModel, RandomStreamsNeverLeaveTheScreen) {
  // A fixed seed gives the same streams on each run, so a failing round can be repeated.
  std::mt19937 random(1954);
  const std::string pieces[] = {E, "[", ";", "0", "1", "9", "99", "m", "f", "H", "J", "K", "A", "B", "C", "D",
                                "s", "u", "?", "\r", "\n", "\b", "\t", "\a", "x", "\xff", "\x00", "9999999",
                                "\u65e5", "\u00d8", "\u0301", "\xe6\x97"};
  for (int round = 0; round < 200; ++round) {
    ConReset();
    // Alternating by 2 here and by 3 for UTF-8 below runs both region sizes in both text modes.
    ConSetRegion(1, (round % 2) ? 23 : 25);
    std::string stream;
    for (int i = 0; i < 2000; ++i) {
      // About a quarter of the steps add a raw byte of any value, the rest a fragment.
      if (random() % 4 == 0) stream += static_cast<char>(random() % 256);
      else stream += pieces[random() % std::size(pieces)];
    }
    ConWrite(stream, round % 3 == 0);
    ASSERT_GE(ConRow(), 1);
    ASSERT_LE(ConRow(), 25);
    ASSERT_GE(ConCol(), 1);
    ASSERT_LE(ConCol(), 80);
  }
}

// A glyph is eight bytes, one per pixel row, so counting the set bits tells whether anything is
// drawn.
TEST(Font, EveryCodeHasAGlyphAndBlanksAreEmpty) {
  int drawn = 0;
  for (int code = 0; code < 256; ++code) {
    const uint8_t* g = ConGlyph(static_cast<uint8_t>(code));
    int pixels = 0;
    for (int r = 0; r < 8; ++r) pixels += __builtin_popcount(g[r]);
    if (pixels > 0) ++drawn;
  }
  EXPECT_EQ(drawn, 253) << "all but 0, 32 and 255 have pixels";
  for (uint8_t code : {0, 32, 255})
    for (int r = 0; r < 8; ++r) EXPECT_EQ(ConGlyph(code)[r], 0);
  for (int r = 0; r < 8; ++r) EXPECT_EQ(ConGlyph(219)[r], 0xFF) << "full block";
}

// Compares each pair of capitals once, as b starts after a.
TEST(Font, GlyphsOfDifferentLettersDiffer) {
  for (int a = 'A'; a <= 'Z'; ++a)
    for (int b = a + 1; b <= 'Z'; ++b)
      EXPECT_NE(0, std::memcmp(ConGlyph(static_cast<uint8_t>(a)), ConGlyph(static_cast<uint8_t>(b)), 8))
          << static_cast<char>(a) << static_cast<char>(b);
}

// Codes below 32 have pictures too, so 0x18 is an arrow and not a control character, while 0
// becomes a space rather than an empty string.
TEST(Unicode, PcCharactersAsUtf8) {
  EXPECT_STREQ(ConUnicode('A'), "A");
  EXPECT_STREQ(ConUnicode(0xC9), "\u2554");
  EXPECT_STREQ(ConUnicode(0xB0), "\u2591");
  EXPECT_STREQ(ConUnicode(0x18), "\u2191");
  EXPECT_STREQ(ConUnicode(0x81), "\u00fc");
  EXPECT_STREQ(ConUnicode(0xE1), "\u00df");
  EXPECT_STREQ(ConUnicode(0), " ");
}

}  // namespace
