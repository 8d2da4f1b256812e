// Everyday output in short, and whole files shown to the caller: ANSI art
// or plain text, with a pause after each screenful where text scrolls.
#include <algorithm>

#include "display/display.h"
#include "platform/platform.h"
#include "portal/session.h"

namespace portal {

void Show(const std::string& text, int16_t fore, int16_t back) {
  Display(CallerFromFile(text), fore, back, 0, 0, 0, 0, 0, 0, 0, 1);
}

void ShowLine(const std::string& text, int16_t fore, int16_t back) {
  Display(CallerFromFile(text), fore, back, 0, 0, 0, 0, 1, 0, 0, 1);
}

void ShowAt(int16_t row, int16_t col, const std::string& text, int16_t fore, int16_t back) {
  Display(CallerFromFile(text), fore, back, 0, 0, row, col, 0, 0, 0, 1);
}

void ShowVerbatim(const std::string& text, int16_t fore, int16_t back) {
  Display(CallerFromFile(text), fore, back, 0, 0, 0, 0, 0, 0, 0, 0);
}

namespace {

constexpr size_t kSauceLength = 128;
constexpr size_t kCommentLineLength = 64;
constexpr size_t kPieceLength = 2048;  // the stop keys are looked for between pieces this long at most
const char* const kMore = "-- More: Enter goes on, Q stops --";

// The text without its SAUCE record and comment block, and without what
// follows the end-of-file mark before them.
std::string WithoutSauce(std::string bytes) {
  size_t size = bytes.size();
  if (size >= kSauceLength && bytes.compare(size - kSauceLength, 7, "SAUCE00") == 0) {
    size_t cut = size - kSauceLength;
    size_t comments = static_cast<uint8_t>(bytes[cut + 104]);
    size_t block = 5 + comments * kCommentLineLength;
    if (comments > 0 && cut >= block && bytes.compare(cut - block, 5, "COMNT") == 0) cut -= block;
    bytes.resize(cut);
  }
  bytes.resize(std::min(bytes.find('\x1a'), bytes.size()));
  return bytes;
}

// A terminal in raw mode needs CR LF: a lone LF gets its CR.
std::string WithCarriageReturns(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// Escape sequences taken out, for a terminal that would show them as text.
std::string WithoutSequences(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && static_cast<uint8_t>(text[i]) >= 0x20 && static_cast<uint8_t>(text[i]) <= 0x3F) ++i;
    } else {
      ++i;
    }
  }
  return out;
}

bool IsStopKey(const DoorKey& key) {
  if (key.name == KeyName::kEscape) return true;
  return key.name == KeyName::kCharacter && (key.ch == 'q' || key.ch == 'Q' || key.ch == 3 || key.ch == 11);
}

// A file's text on its way out: in which set it is, and how far the
// caller's screen has filled since the last pause.
struct Shown {
  bool utf8;      // the file is UTF-8, else CP437
  bool pauses;    // text that scrolls: a pause after each screenful
  int rows = 0;   // rows filled since the last pause
  int column = 1;
  int pageRows = 23;
};

// The tracked cursor follows the local screen, where the file's own cursor
// movements are played: the watch puts the local cursor back there.
void Send(const Shown& f, const std::string& piece) {
  SessionRecord& s = CallerSession;
  if (s.LocalDisplay != 0) {
    ConWrite(piece, f.utf8);
    s.CursorRow = static_cast<int16_t>(std::min(ConRow(), 23));
    s.CursorCol = static_cast<int16_t>(ConCol());
  }
  if (s.LocalOnly == 0) {
    CommSend(s.CallerUtf8 == 1 ? (f.utf8 ? piece : Cp437ToUtf8(piece)) : (f.utf8 ? Utf8ToCp437(piece) : piece));
    CarrierSafePoint();
  }
}

// How far a piece of text fills a terminal of 80 columns that wraps.
void CountRows(Shown& f, std::string piece) {
  bool ended = !piece.empty() && piece.back() == '\n';
  std::erase(piece, '\r');
  std::erase(piece, '\n');
  int chars = static_cast<int>(f.utf8 ? CodePoints(piece).size() : piece.size());
  int used = f.column - 1 + chars;
  if (ended) {
    f.rows += used == 0 ? 1 : (used + ScreenCols - 1) / ScreenCols;
    f.column = 1;
  } else {
    f.rows += used / ScreenCols;
    f.column = used % ScreenCols + 1;
  }
}

// The pause: true when the caller goes on. The prompt is rubbed out again.
bool More(Shown& f) {
  SessionRecord& s = CallerSession;
  Send(f, kMore);
  DoorKey key = GetKey();
  std::string blanks = "\r" + std::string(std::string(kMore).size(), ' ') + "\r";
  Send(f, blanks);
  f.rows = 0;
  s.CursorCol = 1;
  return !IsStopKey(key) && !(key.name == KeyName::kCharacter && (key.ch == 'n' || key.ch == 'N'));
}

// Lines, each with its end; a line longer than a piece goes in pieces that
// split no UTF-8 character.
size_t PieceEnd(const Shown& f, const std::string& text, size_t at) {
  size_t end = text.find('\n', at);
  end = end == std::string::npos ? text.size() : end + 1;
  if (end - at <= kPieceLength) return end;
  end = at + kPieceLength;
  while (f.utf8 && end > at + 1 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

void PlaceCursorAfter(const Shown& f) {
  SessionRecord& s = CallerSession;
  if (s.LocalDisplay != 0) return StatusLine();  // a clear screen in the file took the status line's rows too
  s.CursorRow = static_cast<int16_t>(std::min(s.CursorRow + f.rows, 23));
  s.CursorCol = static_cast<int16_t>(f.column);
}

}  // namespace

bool ShowFile(const std::string& path) {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(9932);
  std::string text = WithoutSauce(DosReadFile(path));
  if (text.find('\0') != std::string::npos)
    DosFail(75, DosFullPath(path) + ": not a text file to show (it holds NUL bytes)");
  bool sequences = text.find('\x1b') != std::string::npos;
  Shown f{ValidUtf8(text), s.AnsiMode == 0 || !sequences};
  f.pageRows = s.PageLength >= 5 && s.PageLength <= 99 ? s.PageLength - 1 : 23;
  if (s.AnsiMode == 0 && sequences) text = WithoutSequences(text);
  text = WithCarriageReturns(text);
  Display("", 7, 0, 0, 0, s.CursorRow, s.CursorCol, 0, 0, 0, 0);  // the file starts where the door's text would
  for (size_t at = 0; at < text.size();) {
    size_t end = PieceEnd(f, text, at);
    std::string piece = text.substr(at, end - at);
    Send(f, piece);
    at = end;
    CountRows(f, piece);
    bool stopped = IsStopKey(GetKey(0));
    if (!stopped && f.pauses && f.rows >= f.pageRows && at < text.size()) stopped = !More(f);
    if (stopped) {
      NewLine(1);
      return false;
    }
  }
  PlaceCursorAfter(f);
  return true;
}

}  // namespace portal
