// The local screen: a model of the PC's 80 x 25 text screen, written directly
// or through an ANSI interpreter with the meaning a PC's ANSI driver gives.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/platform.h"

namespace portal {

namespace {

// In an attribute byte the low three bits are the foreground, 0x08 makes it bright, 0x70 is the
// background and 0x80 is blink.
constexpr uint8_t kWhiteOnBlack = 0x07;
constexpr char32_t kRightHalf = ScreenCell::kRightHalf;
// Counted in bytes of parameter text, not in numbers: the 33rd byte sets paramsOverflow.
constexpr size_t kMaxParams = 32;  // a longer sequence is consumed and ignored

struct Cell {
  uint8_t ch;
  uint8_t attr;
};

struct Screen {
  Cell cells[ScreenRows][ScreenCols];
  // The characters CP437 lacks, by cell (0 where ch is the character); made
  // on the first such character, as most calls never have one.
  char32_t (*wide)[ScreenCols];
  uint8_t attr;
  int row, col;          // 1-based
  // While this is set, col stays at ScreenCols, so the cursor still names a real cell.
  bool wrapPending;      // the last column was written; the next character wraps
  bool cursorShown;
  int top, bottom;       // scrolling region
  int savedRow, savedCol;
  bool beep;
  // Kept between calls, so a sequence may be split over two ConWrite calls.
  enum { kText, kEscape, kSequence } state;
  std::string params;
  bool paramsOverflow;
};

// Static storage is zeroed before any constructor runs, which is what makes wide start as null;
// ConReset does not set it.
Screen screen;

char32_t WideAt(int row, int col) { return screen.wide ? screen.wide[row - 1][col - 1] : 0; }

// Needs screen.wide to exist, so callers test it or WideAt first. The cell keeps its attribute.
void Blank(int row, int col) {
  screen.cells[row - 1][col - 1].ch = ' ';
  screen.wide[row - 1][col - 1] = 0;
}

// A cell written alone: a wide character it was half of goes whole, as on a terminal.
[[gnu::noinline]] void SetCellBesideWide(int row, int col, uint8_t ch, uint8_t attr, char32_t wide) {
  // With a letter on columns 10 and 11, writing column 11 blanks 10, and writing column 10 blanks
  // 11. Both tests must come before this cell's own entry is replaced.
  if (col > 1 && WideAt(row, col) == kRightHalf) Blank(row, col - 1);
  if (col < ScreenCols && WideAt(row, col + 1) == kRightHalf) Blank(row, col + 1);
  screen.cells[row - 1][col - 1] = {ch, attr};
  // The trailing parentheses zero the new array, so cells written earlier read as plain
  // characters. Once made, it stays, even through ConReset, and SetCell takes this path from then
  // on.
  if (wide && !screen.wide) screen.wide = new char32_t[ScreenRows][ScreenCols]();
  if (screen.wide) screen.wide[row - 1][col - 1] = wide;
}

void SetCell(int row, int col, uint8_t ch, uint8_t attr, char32_t wide = 0) {
  if (screen.wide || wide) return SetCellBesideWide(row, col, ch, attr, wide);
  screen.cells[row - 1][col - 1] = {ch, attr};  // no letter CP437 lacks so far: the common case
}

// Both ends are included. A wide letter cut by either end of the span loses its outer half too, as
// in SetCellBesideWide.
void FillRow(int row, int from, int to, uint8_t attr) {
  if (screen.wide) {
    if (from > 1 && WideAt(row, from) == kRightHalf) Blank(row, from - 1);
    if (to < ScreenCols && WideAt(row, to + 1) == kRightHalf) Blank(row, to + 1);
    std::fill(screen.wide[row - 1] + from - 1, screen.wide[row - 1] + to, 0);
  }
  for (int c = from; c <= to; ++c) screen.cells[row - 1][c - 1] = {' ', attr};
}

// Whole rows blanked: the first filled, the others copied from it.
void BlankRows(int first, int last, uint8_t attr) {
  // Without wide letters this loop stops after the first row and the copies below do the rest;
  // with them each row goes through FillRow, which also clears its wide entries.
  for (int r = first; r <= last && (r == first || screen.wide); ++r) FillRow(r, 1, ScreenCols, attr);
  if (screen.wide) return;
  for (int r = first + 1; r <= last; ++r) std::memcpy(screen.cells[r - 1], screen.cells[first - 1], sizeof screen.cells[0]);
}

// Row r takes row r + 1, from the top down so that no row is overwritten before it is copied. A
// region of one row is just blanked. The new bottom row gets the current attribute.
void ScrollRegionUp() {
  for (int r = screen.top; r < screen.bottom; ++r) {
    std::memcpy(screen.cells[r - 1], screen.cells[r], sizeof screen.cells[0]);
    if (screen.wide) std::memcpy(screen.wide[r - 1], screen.wide[r], sizeof screen.wide[0]);
  }
  FillRow(screen.bottom, 1, ScreenCols, screen.attr);
}

// The column is kept. Only the region's bottom row scrolls: with a region of 3 to 20, a cursor on
// row 22 goes to 23, and on row 25 it stays.
void LineFeed() {
  if (screen.row == screen.bottom) ScrollRegionUp();
  else if (screen.row < ScreenRows) ++screen.row;
}

// The wrap is put off until another character comes, so a full row followed by CR and LF moves
// down one row, not two, and filling the bottom right cell does not scroll by itself.
void WrapIfPending() {
  if (!screen.wrapPending) return;
  screen.wrapPending = false;
  screen.col = 1;
  LineFeed();
}

void Advance() {
  if (screen.col == ScreenCols) screen.wrapPending = true;
  else ++screen.col;
}

void PutGlyph(uint8_t ch) {
  WrapIfPending();
  SetCell(screen.row, screen.col, ch, screen.attr);
  Advance();
}

// A character CP437 lacks: '?' in the cell's byte, for whoever reads bytes
// only. One of two columns takes the next cell too, on the next row when
// the last column is left.
void PutWide(char32_t cp) {
  int columns = ConColumns(cp);
  if (columns == 0) return;  // a combining mark stays with the letter before
  WrapIfPending();
  if (columns == 2 && screen.col == ScreenCols) {
    // The letter does not fit in the one column left, so that cell is blanked and a wrap is forced
    // through WrapIfPending, which also scrolls on the region's bottom row.
    SetCell(screen.row, screen.col, ' ', screen.attr);
    screen.wrapPending = true;
    WrapIfPending();
  }
  SetCell(screen.row, screen.col, '?', screen.attr, cp);
  // The left half must be stored first: SetCell on the left cell blanks a right half it finds next
  // to it, and would undo one written earlier. The first Advance cannot set wrapPending, as the
  // column is below the last here.
  if (columns == 2) {
    Advance();
    SetCell(screen.row, screen.col, ' ', screen.attr, kRightHalf);
  }
  Advance();
}

// Clamps to the whole screen, not to the scrolling region, and drops a pending wrap, since the
// next character belongs at the new place.
void MoveTo(int row, int col) {
  screen.row = std::clamp(row, 1, ScreenRows);
  screen.col = std::clamp(col, 1, ScreenCols);
  screen.wrapPending = false;
}

std::vector<int> ParseParams(const std::string& text) {
  // Starting with one zero means the result is never empty, so callers may read p[0] unchecked.
  // "5;;7" gives 5, 0, 7.
  std::vector<int> values(1, 0);
  for (char c : text) {
    // Bytes that are neither digits nor semicolons are skipped, such as a leading '?'. The cap of
    // 9999 keeps long numbers, and the cursor sums made from them, from overflowing an int.
    if (c == ';') values.push_back(0);
    else if (c >= '0' && c <= '9') values.back() = std::min(values.back() * 10 + (c - '0'), 9999);
  }
  return values;
}

// A zero counts as missing, so ESC[H and ESC[0;0H both go to row 1, column 1.
int ParamOr(const std::vector<int>& p, size_t i, int fallback) {
  return (i < p.size() && p[i] > 0) ? p[i] : fallback;
}

void SelectRendition(const std::vector<int>& p) {
  // ANSI numbers colours with red as the lowest bit and blue as the highest, the PC the other way
  // round: 1 (red) becomes 4 and 4 (blue) becomes 1.
  static const uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  uint8_t a = screen.attr;
  // Codes apply in order, each on the result of the last. From 0x07, "1;33;44" gives 0x0F, then
  // 0x0E, then 0x1E. Code 7 swaps the two colours but leaves bright and blink in place: 0x1E
  // becomes 0x69. An empty list is a single 0 and resets.
  for (int v : p) {
    if (v == 0) a = kWhiteOnBlack;
    else if (v == 1) a |= 0x08;
    else if (v == 5) a |= 0x80;
    else if (v == 7) a = static_cast<uint8_t>((a & 0x88) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
    else if (v == 22) a &= ~0x08;
    else if (v == 25) a &= ~0x80;
    else if (v >= 30 && v <= 37) a = static_cast<uint8_t>((a & 0xF8) | kAnsiToPc[v - 30]);
    else if (v == 39) a = static_cast<uint8_t>((a & 0xF8) | 0x07);
    else if (v >= 40 && v <= 47) a = static_cast<uint8_t>((a & 0x8F) | (kAnsiToPc[v - 40] << 4));
    else if (v == 49) a &= 0x8F;
  }
  screen.attr = a;
}

// Modes 0 and 1 include the cursor's cell and leave the cursor where it is; any other mode clears
// everything and homes it. The scrolling region plays no part.
void EraseDisplay(int mode) {
  if (mode == 0 || mode == 1) {
    bool toEnd = mode == 0;
    for (int r = 1; r <= ScreenRows; ++r) {
      if (toEnd ? r > screen.row : r < screen.row) FillRow(r, 1, ScreenCols, screen.attr);
    }
    if (toEnd) FillRow(screen.row, screen.col, ScreenCols, screen.attr);
    else FillRow(screen.row, 1, screen.col, screen.attr);
    return;
  }
  BlankRows(1, ScreenRows, screen.attr);
  MoveTo(1, 1);
}

// Mode 0 and unknown modes erase from the cursor to the end of the row. The cursor does not move.
void EraseLine(int mode) {
  if (mode == 1) FillRow(screen.row, 1, screen.col, screen.attr);
  else if (mode == 2) FillRow(screen.row, 1, ScreenCols, screen.attr);
  else FillRow(screen.row, screen.col, ScreenCols, screen.attr);
}

void RunSequence(char final) {
  bool privateMode = !screen.params.empty() && (screen.params[0] == '?' || screen.params[0] == '=');
  std::vector<int> p = ParseParams(screen.params);
  // Private sequences end here whatever their final byte, so ESC[?2J erases nothing. Of them only
  // ?25h and ?25l act, showing and hiding the cursor.
  if (privateMode) {
    if (p[0] == 25 && (final == 'h' || final == 'l')) screen.cursorShown = final == 'h';
    return;
  }
  switch (final) {
    case 'H': case 'f': MoveTo(ParamOr(p, 0, 1), ParamOr(p, 1, 1)); break;
    // Relative moves stop at the screen's edges through the clamp in MoveTo; they never scroll.
    case 'A': MoveTo(screen.row - ParamOr(p, 0, 1), screen.col); break;
    case 'B': MoveTo(screen.row + ParamOr(p, 0, 1), screen.col); break;
    case 'C': MoveTo(screen.row, screen.col + ParamOr(p, 0, 1)); break;
    case 'D': MoveTo(screen.row, screen.col - ParamOr(p, 0, 1)); break;
    case 'J': EraseDisplay(p[0]); break;
    case 'K': EraseLine(p[0]); break;
    case 'm': SelectRendition(p); break;
    case 's': screen.savedRow = screen.row; screen.savedCol = screen.col; break;
    // Without an earlier 's' this goes to row 1, column 1, where ConReset put the saved position.
    // The attribute is not saved.
    case 'u': MoveTo(screen.savedRow, screen.savedCol); break;
    default: break;  // sequences a PC's driver does not know are ignored
  }
}

void ControlOrGlyph(uint8_t c) {
  switch (c) {
    case 7: screen.beep = true; break;
    case 8:
      // With a wrap pending the cursor stands, in effect, past the last column, so the first
      // backspace only brings it back onto that column. Nothing is erased.
      if (screen.wrapPending) screen.wrapPending = false;
      else if (screen.col > 1) --screen.col;
      break;
    case 9: {
      // Stops are at columns 1, 9, 17 and so on: from 1 or 8 the next is 9, and from 73 it would
      // be 81, cut to 80. The columns passed are overwritten with blanks in the current attribute.
      int next = std::min(((screen.col - 1) / 8 + 1) * 8 + 1, ScreenCols);
      while (screen.col < next && !screen.wrapPending) PutGlyph(' ');
      break;
    }
    // Dropping the pending wrap keeps a line feed after a full row from moving down twice; the
    // column stays at 80.
    case 10: screen.wrapPending = false; LineFeed(); break;
    case 13: screen.col = 1; screen.wrapPending = false; break;
    case 27: screen.state = Screen::kEscape; break;
    default: PutGlyph(c); break;
  }
}

void Feed(uint8_t c) {
  switch (screen.state) {
    case Screen::kText:
      ControlOrGlyph(c);
      return;
    case Screen::kEscape:
      // The state goes back to text before the byte is looked at, so that a second ESC can set it
      // to kEscape again and start afresh.
      screen.state = Screen::kText;
      if (c == '[') {
        screen.state = Screen::kSequence;
        screen.params.clear();
        screen.paramsOverflow = false;
        return;
      }
      ControlOrGlyph(c);  // a lone ESC is dropped
      return;
    case Screen::kSequence:
      if (c >= 0x40 && c <= 0x7E) {
        screen.state = Screen::kText;
        if (!screen.paramsOverflow) RunSequence(static_cast<char>(c));
      } else if (c >= 0x20 && c <= 0x3F) {
        // Intermediate bytes are collected with the parameters. After an overflow the bytes are
        // still consumed up to the final one, so none of them show as text.
        if (screen.params.size() < kMaxParams) screen.params += static_cast<char>(c);
        else screen.paramsOverflow = true;
      } else {
        // A CR in the middle thus still returns the cursor, and an ESC starts a new sequence; the
        // state must be set first or it would undo that ESC.
        screen.state = Screen::kText;  // a broken sequence ends; the byte counts as text
        ControlOrGlyph(c);
      }
      return;
  }
}

// Declared after screen, so it is constructed after it and ConReset finds params already built.
struct BootState {
  BootState() { ConReset(); }
} boot;

}  // namespace

// Field by field: a whole fresh record would first be built on the stack.
void ConReset() {
  screen.wrapPending = false;
  screen.beep = false;
  screen.params.clear();
  screen.paramsOverflow = false;
  screen.attr = kWhiteOnBlack;
  // Also zeroes the wide entries if there are any, though their array stays allocated.
  BlankRows(1, ScreenRows, kWhiteOnBlack);
  screen.row = screen.col = 1;
  screen.savedRow = screen.savedCol = 1;
  screen.cursorShown = true;
  screen.top = 1;
  screen.bottom = ScreenRows;
  screen.state = Screen::kText;
}

namespace {

[[gnu::noinline]] void WriteFrom(const std::string& text, size_t at, bool utf8) {
  while (at < text.size()) {
    uint8_t c = static_cast<uint8_t>(text[at]);
    // Decoding is tried only in text, so bytes inside a sequence reach Feed one by one. Utf8Decode
    // moves at past the character when it succeeds and leaves it alone when it fails, hence the
    // ++at in the first branch only. C3 A9 decodes to U+00E9 and is put as byte 0x82.
    int32_t cp = utf8 && c >= 0x80 && screen.state == Screen::kText ? Utf8Decode(text, at) : -1;
    if (cp < 0) {  // a byte that begins no character is one of CP437's
      Feed(c);
      ++at;
    } else if (uint8_t pc = ConCodeOf(static_cast<char32_t>(cp))) {
      PutGlyph(pc);
    } else {
      PutWide(static_cast<char32_t>(cp));
    }
  }
}

}  // namespace

// Printable ASCII outside a sequence, most of all text, goes straight to
// the cells until a wrap or a wide letter is in the way.
void ConWrite(const std::string& text, bool utf8) {
  size_t at = 0;
  // The conditions are tested for every character because Advance sets wrapPending at the last
  // column. Once the loop stops, WriteFrom takes all the rest of the text.
  for (; at < text.size() && screen.state == Screen::kText && !screen.wrapPending && !screen.wide; ++at) {
    auto c = static_cast<uint8_t>(text[at]);
    if (c < 0x20 || c >= 0x7F) break;
    screen.cells[screen.row - 1][screen.col - 1] = {c, screen.attr};
    Advance();
  }
  if (at < text.size()) WriteFrom(text, at, utf8);
}

namespace {

// Clips as ConPutText does, but goes through SetCell so that letters cut in half are blanked.
[[gnu::noinline]] void PutTextBesideWide(int row, int col, const std::string& text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i) {
    int c = col + static_cast<int>(i);
    if (c < 1) continue;
    if (c > ScreenCols) break;
    SetCell(row, c, static_cast<uint8_t>(text[i]), attr);
  }
}

}  // namespace

// Neither the cursor nor the interpreter's state is touched, and control bytes are stored as
// characters. Text is clipped at both sides: "HELLO" at column -1 shows "LLO" from column 1.
void ConPutText(int row, int col, const std::string& text, uint8_t attr) {
  if (row < 1 || row > ScreenRows) return;
  if (screen.wide) return PutTextBesideWide(row, col, text, attr);
  for (size_t i = 0; i < text.size(); ++i) {
    int c = col + static_cast<int>(i);
    if (c < 1) continue;
    if (c > ScreenCols) break;
    screen.cells[row - 1][c - 1] = {static_cast<uint8_t>(text[i]), attr};
  }
}

void ConPutWide(int row, int col, char32_t cp, uint8_t attr) {
  int columns = ConColumns(cp);
  if (row < 1 || row > ScreenRows || col < 1 || col > ScreenCols || columns == 0) return;
  bool whole = columns == 1 || col < ScreenCols;  // no half of a letter at the last column
  // At the last column a two-column letter leaves just the '?'. Otherwise the left half goes
  // first, for SetCell would blank a right half already there.
  SetCell(row, col, '?', attr, whole ? cp : 0);
  if (whole && columns == 2) SetCell(row, col + 1, ' ', attr, kRightHalf);
}

ScreenCell ConCell(int row, int col) {
  // Reading outside the screen gives a plain blank, so callers need not check the range.
  if (row < 1 || row > ScreenRows || col < 1 || col > ScreenCols) return {' ', kWhiteOnBlack};
  const Cell& cell = screen.cells[row - 1][col - 1];
  return {cell.ch, cell.attr, WideAt(row, col)};
}

void ConSetAttr(uint8_t attr) { screen.attr = attr; }
uint8_t ConAttr() { return screen.attr; }
void ConLocate(int row, int col) { MoveTo(row, col); }
int ConRow() { return screen.row; }
int ConCol() { return screen.col; }
void ConShowCursor(bool visible) { screen.cursorShown = visible; }
bool ConCursorShown() { return screen.cursorShown; }

void ConSetRegion(int top, int bottom) {
  top = std::clamp(top, 1, ScreenRows);
  // The lower bound is the clamped top, so the region has at least one row: 20 and 5 give 20 to
  // 20. The cursor is not moved into it.
  bottom = std::clamp(bottom, top, ScreenRows);
  screen.top = top;
  screen.bottom = bottom;
  screen.wrapPending = false;
}

int ConRegionTop() { return screen.top; }
int ConRegionBottom() { return screen.bottom; }

void ConClearRegion() {
  BlankRows(screen.top, screen.bottom, screen.attr);
  MoveTo(screen.top, 1);
}

// Row by row from the top left, the character in the low byte and the attribute in the high one:
// 'A' in 0x1E is 0x1E41. Characters CP437 lacks come out as their '?'.
std::vector<uint16_t> ConSaveCells() {
  std::vector<uint16_t> cells;
  cells.reserve(ScreenRows * ScreenCols);
  for (const auto& row : screen.cells)
    for (const Cell& cell : row) cells.push_back(static_cast<uint16_t>(cell.ch | (cell.attr << 8)));
  return cells;
}

void ConBeep() { screen.beep = true; }

// Reading clears the flag, so beeps since the last call count as one.
bool ConTakeBeep() {
  bool was = screen.beep;
  screen.beep = false;
  return was;
}

namespace {

// The PC character set (code page 437), with 0 shown as a blank.
constexpr uint16_t kCodePoints[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

uint16_t ConCodePoint(uint8_t code) { return kCodePoints[code]; }

uint8_t ConCodeOf(char32_t cp) {
  using Entry = std::pair<char32_t, uint8_t>;
  // Sorted by code point at compile time for the binary search. Only bytes 0x80 to 0xFF are in it:
  // ASCII and the symbols below 0x20, such as U+2665, give 0.
  static constexpr std::array<Entry, 128> kSorted = [] {
    std::array<Entry, 128> table{};
    for (int b = 0x80; b <= 0xFF; ++b) table[b - 0x80] = {kCodePoints[b], static_cast<uint8_t>(b)};
    std::sort(table.begin(), table.end());
    return table;
  }();
  // Byte 0 sorts before every byte in the table, so the search lands on the entry for cp itself if
  // there is one.
  auto at = std::lower_bound(kSorted.begin(), kSorted.end(), Entry{cp, 0});
  return at != kSorted.end() && at->first == cp ? at->second : 0;
}

namespace {

bool InRanges(char32_t cp, const std::pair<char32_t, char32_t>* ranges, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (cp >= ranges[i].first && cp <= ranges[i].second) return true;
  return false;
}

}  // namespace

int ConColumns(char32_t cp) {
  static const std::pair<char32_t, char32_t> kCombining[] = {
      {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
      {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
      {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0x302A, 0x302F}, {0x3099, 0x309A}, {0xFE00, 0xFE0F},
      {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF}};
  static const std::pair<char32_t, char32_t> kWide[] = {
      {0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x23E9, 0x23EC}, {0x2E80, 0x303E},
      {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xA960, 0xA97F},
      {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFF00, 0xFF60},
      {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
  if (cp < 0x300) return 1;
  // Must come before the wide test, as some combining ranges lie inside wide ones: U+3099 is
  // within 0x3041 to 0x33FF and would otherwise take two columns.
  if (InRanges(cp, kCombining, std::size(kCombining))) return 0;
  return InRanges(cp, kWide, std::size(kWide)) ? 2 : 1;
}

// Gives 0 for bytes that cannot begin a character: continuation bytes, C0 and C1, which could only
// begin overlong forms, and F5 upward, which would pass U+10FFFF.
size_t Utf8LeadLength(uint8_t b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Cut short, overlong, a surrogate or past U+10FFFF is no sequence.
int32_t Utf8Decode(std::string_view text, size_t& at) {
  // The caller makes sure that at is inside the text. On failure at is left unchanged.
  uint8_t lead = static_cast<uint8_t>(text[at]);
  size_t length = Utf8LeadLength(lead);
  if (length == 0 || at + length > text.size()) return -1;
  // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
  int32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    uint8_t b = static_cast<uint8_t>(text[at + i]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (b & 0x3F);
  }
  // The least code point that needs each length, indexed by length: E0 80 80 decodes to 0, below
  // 0x800, and is refused as overlong.
  static const int32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  at += length;
  return cp;
}

namespace {

// The UTF-8 bytes of a character, at most four; how many.
constexpr size_t Utf8Encode(char32_t cp, char* out) {
  // No NUL is written and the range is not checked; out needs room for four bytes. U+00E9 becomes
  // C3 A9.
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | cp >> 6);
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | cp >> 12);
    out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | cp >> 18);
  out[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Each PC character's UTF-8, ended by a NUL, worked out when compiled: a
// read-only table costs no page of each door's own memory.
constexpr auto kUtf8 = [] {
  // The code points are 16 bits wide and take at most three bytes, so the zeroed fourth byte
  // always ends the string.
  std::array<std::array<char, 4>, 256> table{};
  for (size_t i = 0; i < 256; ++i) Utf8Encode(kCodePoints[i], table[i].data());
  return table;
}();

}  // namespace

void Utf8Append(std::string& out, char32_t cp) {
  char bytes[4];
  // Both arguments are evaluated before append runs, so bytes is filled by the time it is read.
  out.append(bytes, Utf8Encode(cp, bytes));
}

// Points into the static table, so it stays valid and must not be freed.
const char* ConUnicode(uint8_t code) { return kUtf8[code].data(); }

}  // namespace portal
