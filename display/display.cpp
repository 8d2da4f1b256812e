// The markup text writer: every text goes to the caller and to the local
// screen from here, with its colour codes, position and markup spans.
#include "display/display.h"

#include <algorithm>

#include "platform/platform.h"
#include "portal/session.h"

namespace portal {

namespace {

constexpr uint8_t kBrightWhiteOnBlack = 0x0F;
const std::string kCodes = "@^|{}~`";
const std::string kBell = "\a";

bool IsCode(char c) { return kCodes.find(c) != std::string::npos; }

// The bright colour each code character names.
int16_t CodeColour(char c) {
  static const int16_t kColours[] = {11, 12, 13, 14, 15, 9, 10};
  return kColours[kCodes.find(c)];
}

std::string CaseChanged(std::string text, int16_t textCase) {
  for (char& c : text) {
    if (textCase == 1 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (textCase == -1 && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

std::string Sgr(int16_t fore, int16_t back) {
  std::string f, b;
  AnsiColor(fore, back, f, b);
  return f + b;
}

// Blink on a coloured string that starts with its own SGR sequence: a bright
// colour gets a second sequence with 5 for its intensity, a dark one has its
// intensity digit replaced.
std::string Blinking(std::string m, int16_t fore, int16_t back) {
  if (fore > 7) {
    m = Sgr(fore, back) + m;
    m[12] = '5';
  } else {
    m[2] = '5';
  }
  return m;
}

bool IsPrefixPair(const std::string& s, size_t at) {
  return at + 1 < s.size() && ((s[at] == '%' && s[at + 1] == '*') || (s[at] == '*' && s[at + 1] == '%'));
}

// Removes blink and dark prefixes in front of code characters from the plain copy.
void StripCodes(std::string& plain, size_t start) {
  size_t end = plain.size();
  for (size_t d = start; d < end; ++d) {
    if (IsPrefixPair(plain, d) && d + 2 < plain.size() && IsCode(plain[d + 2])) plain.erase(d, 3);
    if (d + 1 < plain.size() && (plain[d] == '*' || plain[d] == '%') && IsCode(plain[d + 1])) plain.erase(d, 2);
  }
}

void EraseFirstTwo(std::string& plain, char code) {
  for (int i = 0; i < 2; ++i) {
    size_t at = plain.find(code);
    if (at != std::string::npos) plain.erase(at, 1);
  }
}

// The span loop: each code pair becomes a coloured span; the scan resumes
// inside the inserted text, so spans nest and the text after an inner span
// returns to the base colour.
void ColourSpans(std::string& m, std::string& plain, int16_t fore, int16_t back, int16_t blink) {
  const std::string& esc = CallerSession.EscChar;
  size_t from = 0;
  for (;;) {
    size_t j = std::string::npos, k = std::string::npos;
    for (size_t i = from; i < m.size(); ++i) {
      if (!IsCode(m[i])) continue;
      size_t partner = m.find(m[i], i + 1);
      if (partner == std::string::npos) continue;
      j = i;
      k = partner;
      break;
    }
    if (j == std::string::npos) return;
    char code = m[j];
    EraseFirstTwo(plain, code);
    int16_t colour = CodeColour(code);
    bool spanBlink = false;
    size_t headEnd = j;
    if (j >= 2 && IsPrefixPair(m, j - 2)) {
      headEnd = j - 2;
      colour -= 8;
      spanBlink = true;
    } else if (j >= 1 && m[j - 1] == '*') {
      headEnd = j - 1;
      colour -= 8;
    } else if (j >= 1 && m[j - 1] == '%') {
      headEnd = j - 1;
      spanBlink = true;
    }
    std::string span = Sgr(colour, back) + m.substr(j + 1, k - j - 1);
    if (spanBlink) span = Blinking(span, colour, back);
    std::string rest = Sgr(fore, back) + m.substr(k + 1);
    if (blink) rest = Blinking(rest, fore, back);
    m = m.substr(0, headEnd) + esc + "[0m" + span + esc + "[0m" + rest;
    from = j + 1;
  }
}

// Once the caller's screen has scrolled, the door no longer knows which of
// the terminal's rows its cursor is on (a terminal may have 24 rows, 25 or
// more), only that it stays on that row: a column there is reached from the
// row's start, so the text follows on, however tall the terminal.
std::string PositionOnLine(int16_t rowAsked) {
  const SessionRecord& s = CallerSession;
  if (!s.CallerScrolled || (rowAsked != 0 && rowAsked != s.CursorRow))
    return s.EscChar + "[" + std::to_string(s.CursorRow) + ";" + std::to_string(s.CursorCol) + "f";
  return s.CursorCol > 1 ? "\r" + s.EscChar + "[" + std::to_string(s.CursorCol - 1) + "C" : "\r";
}

// Text past column 80 wraps on the caller's screen as on the local one.
void AdvancePast(int columns) {
  SessionRecord& s = CallerSession;
  int used = s.CursorCol - 1 + columns;
  int wraps = used > 80 ? (used - 1) / 80 : 0;
  if (s.CursorRow + wraps > 23) s.CallerScrolled = true;
  s.CursorRow = static_cast<int16_t>(std::min(s.CursorRow + wraps, 23));
  s.CursorCol = static_cast<int16_t>(std::min(used - wraps * 80 + 1, 80));
}

// The text as it goes out, at the tracked cursor on both screens (the local
// one as the caller sees it, letters CP437 lacks too); the cursor moves past
// its columns.
void ShowAndSend(const std::string& out, int columns, int16_t bell, int16_t newline) {
  SessionRecord& s = CallerSession;
  if (s.LocalDisplay != 0) {
    ConLocate(s.CursorRow, s.CursorCol);
    ConWrite(out, s.CallerUtf8 == 1);
  }
  if (s.LocalOnly == 0) {
    CommSend(out);
    if (bell != 0) CommSend(kBell);
    CarrierSafePoint();
  }
  AdvancePast(columns);
  if (newline != 0) NewLine(1);
  ConSetAttr(kBrightWhiteOnBlack);
}

// Text that goes as it stands, to a caller without ANSI: what the general
// path does for it, without its copies. Most echoed keys are this.
void DisplayPlain(const std::string& text, int16_t bell, int16_t newline) {
  SessionRecord& s = CallerSession;
  s.CursorRow = std::clamp<int16_t>(s.CursorRow, 1, 23);
  s.CursorCol = std::clamp<int16_t>(s.CursorCol, 1, 80);
  // In CP437 a byte is a column; so is a byte below 128 in UTF-8, and an echo is one.
  bool byteColumns = s.CallerUtf8 == 0 || (text.size() == 1 && static_cast<uint8_t>(text[0]) < 0x80);
  ShowAndSend(text, static_cast<int>(byteColumns ? text.size() : CallerColumns(text)), bell, newline);
}

}  // namespace

void AnsiColor(int16_t fore, int16_t back, std::string& foreSeq, std::string& backSeq) {
  ErrorTrap trap(4468);
  static const char* const kFore[16] = {"[0;30;", "[0;34;", "[0;32;", "[0;36;", "[0;31;", "[0;35;",
                                        "[0;33;", "[0;37;", "[1;30;", "[1;34;", "[1;32;", "[1;36;",
                                        "[1;31;", "[1;35;", "[1;33;", "[1;37;"};
  static const char* const kBack[8] = {"40m", "44m", "42m", "46m", "41m", "45m", "43m", "47m"};
  trap.Step(4469);
  if (CallerSession.ColorMode == 0) {
    fore = 15;
    back = 0;
  }
  trap.Step(4470);
  foreSeq = CallerSession.EscChar + (fore >= 0 && fore <= 15 ? kFore[fore] : kFore[15]);
  trap.Step(4471);
  backSeq = back >= 1 && back <= 7 ? kBack[back] : kBack[0];
}

namespace {

// Colour, position, case, centring or markup: the general path, kept apart
// so that a plain echo does not pay for its set-up.
[[gnu::noinline]] void DisplayCoded(const std::string& text, int16_t fore, int16_t back, int16_t blink, int16_t bell,
                                    int16_t row, int16_t newline, int16_t center, int16_t textCase,
                                    int16_t markup) {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(4444);
  trap.Step(4445);
  // Copies are made only of what a step changes: an echoed key is one letter.
  std::string caseChanged;
  if (textCase != 0) caseChanged = CaseChanged(text, textCase);
  const std::string& changed = textCase != 0 ? caseChanged : text;
  trap.Step(4446);
  // The coloured text is made only where it is sent, or where markup needs it to find its spans.
  std::string m;
  if ((s.AnsiMode != 0 && s.ColorMode != 0) || markup != 0) {
    m = Sgr(fore, back) + changed;
    trap.Step(4448);
    if (blink != 0) m = Blinking(m, fore, back);
  }
  trap.Step(4449);
  std::string stripped;
  if (markup != 0) {
    stripped = changed;
    size_t percent = stripped.find('%'), star = stripped.find('*');
    if (percent != std::string::npos || star != std::string::npos) {
      bool both = percent != std::string::npos && star != std::string::npos;
      StripCodes(stripped, both ? std::min(percent, star) : 0);
    }
    trap.Step(4450);
    ColourSpans(m, stripped, fore, back, blink);
  }
  const std::string& plain = markup != 0 ? stripped : changed;
  trap.Step(4455);
  s.CursorRow = std::clamp<int16_t>(s.CursorRow, 1, 23);
  s.CursorCol = std::clamp<int16_t>(s.CursorCol, 1, 80);
  trap.Step(4456);
  int length = static_cast<int>(CallerColumns(plain));
  if (center == 1 && length < 81) s.CursorCol = static_cast<int16_t>(80 - length <= 1 ? 1 : (80 - length) / 2);
  trap.Step(4457);
  std::string positioned;
  if (s.AnsiMode != 0) positioned = PositionOnLine(row) + (s.ColorMode != 0 ? m : plain) + s.EscChar + "[0m";
  const std::string& out = s.AnsiMode != 0 ? positioned : plain;
  trap.Step(4464);
  ShowAndSend(out, length, bell, newline);
}

}  // namespace

// The text is in the caller's character set; the local screen gets it in CP437.
void Display(const std::string& text, int16_t fore, int16_t back, int16_t blink, int16_t bell, int16_t row,
             int16_t col, int16_t newline, int16_t center, int16_t textCase, int16_t markup) {
  SessionRecord& s = CallerSession;
  if (row != 0) s.CursorRow = row;
  if (col != 0) s.CursorCol = col;
  bool marked = markup != 0 && text.find_first_of(kCodes) != std::string::npos;
  if (s.AnsiMode == 0 && !marked && center != 1 && textCase == 0) return DisplayPlain(text, bell, newline);
  DisplayCoded(text, fore, back, blink, bell, row, newline, center, textCase, marked ? markup : 0);
}

void NewLine(int16_t count) {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(9913);
  if (count < 1) return;
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += s.CrLf;
    if (s.LocalDisplay != 0) ConWrite("\r\n");
    if (++s.CursorRow > 23) {  // the last text row: the screens scroll
      s.CallerScrolled = true;
      s.CursorRow = 23;
    }
  }
  if (s.LocalOnly == 0) {
    CommSend(out);
    CarrierSafePoint();
  }
  s.CursorCol = 1;
}

void ClrScr(int16_t colour) {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(9902);
  s.CursorRow = 1;
  s.CursorCol = 1;
  s.CallerScrolled = false;
  if (colour >= 32) colour = 0;
  else if (colour >= 8) colour = static_cast<int16_t>(colour % 8);
  std::string clear = Sgr(15, colour) + s.EscChar + "[2J";
  if (s.LocalOnly == 0) {
    CommSend(s.AnsiMode != 0 ? clear : "\f");
    CarrierSafePoint();
  }
  if (s.LocalDisplay != 0) {
    ConLocate(1, 1);
    if (s.AnsiMode != 0) {
      ConWrite(clear + "\r\n");
    } else {
      ConSetAttr(static_cast<uint8_t>(((colour >= 0 && colour <= 7 ? colour : 0) << 4) | 0x0F));
      ConClearRegion();
    }
    StatusLine();
  }
}

}  // namespace portal
