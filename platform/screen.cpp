// The local screen: a model of the PC's 80 x 25 text screen, written directly
// or through an ANSI interpreter with the meaning a PC's ANSI driver gives.
#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace portal {

namespace {

constexpr uint8_t kWhiteOnBlack = 0x07;
constexpr size_t kMaxParams = 32;  // a longer sequence is consumed and ignored

struct Screen {
  ScreenCell cells[ScreenRows][ScreenCols];
  uint8_t attr;
  int row, col;          // 1-based
  bool wrapPending;      // the last column was written; the next character wraps
  bool cursorShown;
  int top, bottom;       // scrolling region
  int savedRow, savedCol;
  bool beep;
  enum { kText, kEscape, kSequence } state;
  std::string params;
  bool paramsOverflow;
};

Screen screen;

void FillRow(int row, int from, int to, uint8_t attr) {
  for (int c = from; c <= to; ++c) screen.cells[row - 1][c - 1] = {' ', attr};
}

void ScrollRegionUp() {
  for (int r = screen.top; r < screen.bottom; ++r)
    std::memcpy(screen.cells[r - 1], screen.cells[r], sizeof screen.cells[0]);
  FillRow(screen.bottom, 1, ScreenCols, screen.attr);
}

void LineFeed() {
  if (screen.row == screen.bottom) ScrollRegionUp();
  else if (screen.row < ScreenRows) ++screen.row;
}

void PutGlyph(uint8_t ch) {
  if (screen.wrapPending) {
    screen.wrapPending = false;
    screen.col = 1;
    LineFeed();
  }
  screen.cells[screen.row - 1][screen.col - 1] = {ch, screen.attr};
  if (screen.col == ScreenCols) screen.wrapPending = true;
  else ++screen.col;
}

void MoveTo(int row, int col) {
  screen.row = std::clamp(row, 1, ScreenRows);
  screen.col = std::clamp(col, 1, ScreenCols);
  screen.wrapPending = false;
}

std::vector<int> ParseParams(const std::string& text) {
  std::vector<int> values(1, 0);
  for (char c : text) {
    if (c == ';') values.push_back(0);
    else if (c >= '0' && c <= '9') values.back() = std::min(values.back() * 10 + (c - '0'), 9999);
  }
  return values;
}

int ParamOr(const std::vector<int>& p, size_t i, int fallback) {
  return (i < p.size() && p[i] > 0) ? p[i] : fallback;
}

void SelectRendition(const std::vector<int>& p) {
  static const uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  uint8_t a = screen.attr;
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
  for (int r = 1; r <= ScreenRows; ++r) FillRow(r, 1, ScreenCols, screen.attr);
  MoveTo(1, 1);
}

void EraseLine(int mode) {
  if (mode == 1) FillRow(screen.row, 1, screen.col, screen.attr);
  else if (mode == 2) FillRow(screen.row, 1, ScreenCols, screen.attr);
  else FillRow(screen.row, screen.col, ScreenCols, screen.attr);
}

void RunSequence(char final) {
  bool privateMode = !screen.params.empty() && (screen.params[0] == '?' || screen.params[0] == '=');
  std::vector<int> p = ParseParams(screen.params);
  if (privateMode) {
    if (p[0] == 25 && (final == 'h' || final == 'l')) screen.cursorShown = final == 'h';
    return;
  }
  switch (final) {
    case 'H': case 'f': MoveTo(ParamOr(p, 0, 1), ParamOr(p, 1, 1)); break;
    case 'A': MoveTo(screen.row - ParamOr(p, 0, 1), screen.col); break;
    case 'B': MoveTo(screen.row + ParamOr(p, 0, 1), screen.col); break;
    case 'C': MoveTo(screen.row, screen.col + ParamOr(p, 0, 1)); break;
    case 'D': MoveTo(screen.row, screen.col - ParamOr(p, 0, 1)); break;
    case 'J': EraseDisplay(p[0]); break;
    case 'K': EraseLine(p[0]); break;
    case 'm': SelectRendition(p); break;
    case 's': screen.savedRow = screen.row; screen.savedCol = screen.col; break;
    case 'u': MoveTo(screen.savedRow, screen.savedCol); break;
    default: break;  // sequences a PC's driver does not know are ignored
  }
}

void ControlOrGlyph(uint8_t c) {
  switch (c) {
    case 7: screen.beep = true; break;
    case 8:
      if (screen.wrapPending) screen.wrapPending = false;
      else if (screen.col > 1) --screen.col;
      break;
    case 9: {
      int next = std::min(((screen.col - 1) / 8 + 1) * 8 + 1, ScreenCols);
      while (screen.col < next && !screen.wrapPending) PutGlyph(' ');
      break;
    }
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
        if (screen.params.size() < kMaxParams) screen.params += static_cast<char>(c);
        else screen.paramsOverflow = true;
      } else {
        screen.state = Screen::kText;  // a broken sequence ends; the byte counts as text
        ControlOrGlyph(c);
      }
      return;
  }
}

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
  for (int r = 1; r <= ScreenRows; ++r) FillRow(r, 1, ScreenCols, kWhiteOnBlack);
  screen.row = screen.col = 1;
  screen.savedRow = screen.savedCol = 1;
  screen.cursorShown = true;
  screen.top = 1;
  screen.bottom = ScreenRows;
  screen.state = Screen::kText;
}

void ConWrite(const std::string& text) {
  for (char c : text) Feed(static_cast<uint8_t>(c));
}

void ConPutText(int row, int col, const std::string& text, uint8_t attr) {
  if (row < 1 || row > ScreenRows) return;
  for (size_t i = 0; i < text.size(); ++i) {
    int c = col + static_cast<int>(i);
    if (c < 1) continue;
    if (c > ScreenCols) break;
    screen.cells[row - 1][c - 1] = {static_cast<uint8_t>(text[i]), attr};
  }
}

ScreenCell ConCell(int row, int col) {
  if (row < 1 || row > ScreenRows || col < 1 || col > ScreenCols) return {' ', kWhiteOnBlack};
  return screen.cells[row - 1][col - 1];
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
  bottom = std::clamp(bottom, top, ScreenRows);
  screen.top = top;
  screen.bottom = bottom;
  screen.wrapPending = false;
}

int ConRegionTop() { return screen.top; }
int ConRegionBottom() { return screen.bottom; }

void ConClearRegion() {
  for (int r = screen.top; r <= screen.bottom; ++r) FillRow(r, 1, ScreenCols, screen.attr);
  MoveTo(screen.top, 1);
}

std::vector<uint16_t> ConSaveCells() {
  std::vector<uint16_t> cells;
  cells.reserve(ScreenRows * ScreenCols);
  for (const auto& row : screen.cells)
    for (const ScreenCell& cell : row) cells.push_back(static_cast<uint16_t>(cell.ch | (cell.attr << 8)));
  return cells;
}

void ConBeep() { screen.beep = true; }

bool ConTakeBeep() {
  bool was = screen.beep;
  screen.beep = false;
  return was;
}

namespace {

// The PC character set (code page 437), with 0 shown as a blank.
const uint16_t kCodePoints[256] = {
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

const char* ConUnicode(uint8_t code) {
  static char utf8[256][4];
  static bool built = false;
  if (!built) {
    for (int i = 0; i < 256; ++i) {
      uint16_t cp = kCodePoints[i];
      char* out = utf8[i];
      if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
      } else if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
      }
    }
    built = true;
  }
  return utf8[code];
}

}  // namespace portal
