// Line input: the framework's main loop. Each pass watches time and carrier,
// takes one character from the caller and one key from the sysop, edits and
// echoes the line; between passes the door sleeps until input or the next second.
#include <algorithm>
#include <string_view>

#include "display/display.h"
#include "platform/platform.h"
#include "portal/session.h"

namespace {

constexpr size_t kStoredLines = 20;  // earlier screen lines of one input
// Every row one input can fill, each full: a paste beyond it is refused, so
// it costs neither memory nor time.
constexpr size_t kLongestInput = (kStoredLines + 1) * ScreenCols;

// Where the caller's escape sequence stands (CallerEscape): one byte comes per
// pass, and a sequence may straddle two inputs.
enum : int16_t { kNoSequence, kAfterEscape, kCsi, kCsiParameters, kSs3 };

struct Editor {
  int16_t maxLen, echoFore, echoBack, autoReturn, echo;
  std::string line;                  // what is typed on the current screen line
  std::vector<std::string> wrapped;  // earlier screen lines, each with its trailing space
  size_t wrappedLength = 0;
  int16_t startCol = 1;
  bool rung = false;  // the bell rang for the characters refused since the caller last paused

  size_t Length() const { return wrappedLength + line.size(); }
  std::string Text() const {
    std::string all;
    for (const std::string& w : wrapped) all += w;
    return all + line;
  }
};

void MoveBothCursors() {
  Display("", 15, 0, 0, 0, CallerSession.CursorRow, CallerSession.CursorCol, 0, 0, 0, 0);
}

// A paste that runs on past the end rings once, not once for every character.
void RingRefusal(Editor& e) {
  if (!e.rung) Display("", 15, 0, 0, 1, 0, 0, 0, 0, 0, 0);
  e.rung = true;
}

// Back into the previous screen line of the same input.
void Unwrap(Editor& e) {
  SessionRecord& s = CallerSession;
  e.line = e.wrapped.back();
  bool first = e.wrapped.size() == 1;
  e.wrapped.pop_back();
  e.wrappedLength -= e.line.size();
  s.CursorCol = static_cast<int16_t>(e.line.size() + (first ? e.startCol : 1));
  s.CursorRow = static_cast<int16_t>(s.CursorRow - 1);
  MoveBothCursors();
}

// A row can be empty after a wrap whose moved word was empty: then the
// backspace only goes back up.
void Backspace(Editor& e) {
  SessionRecord& s = CallerSession;
  if (e.line.empty()) {
    if (!e.wrapped.empty()) Unwrap(e);
    return;
  }
  int16_t row = s.CursorRow, col = s.CursorCol;
  if (col > 1) {
    --col;
  } else if (row > 1) {
    --row;
    col = 80;
  }
  // The tracked position moves back also with the local screen off, so
  // the caller's next echo lands where the deleted character stood.
  s.CursorRow = row;
  s.CursorCol = col;
  if (s.LocalDisplay != 0) ConPutText(row, col, " ", ConAttr());
  if (s.LocalOnly == 0) {
    CommSend("\b \b");
    CarrierSafePoint();
  }
  e.line.pop_back();
  ConLocate(s.CursorRow, s.CursorCol);
  if (e.line.empty() && !e.wrapped.empty()) Unwrap(e);
}

// Rubs the word out of the row it leaves and starts the next row. A plain
// terminal cannot be sent to a position, so blanks would land after the
// word: it gets backspaces.
void LeaveRow(const Editor& e, size_t wordLength) {
  SessionRecord& s = CallerSession;
  std::string blanks(wordLength, ' ');
  if (s.AnsiMode != 0) return Display(blanks, e.echoFore, e.echoBack, 0, 0, 0, 0, 1, 0, 0, 0);
  if (s.LocalDisplay != 0) ConPutText(s.CursorRow, s.CursorCol, blanks, ConAttr());
  if (s.LocalOnly == 0) {
    std::string rubOut;
    for (size_t i = 0; i < wordLength; ++i) rubOut += "\b \b";
    CommSend(rubOut);
    CarrierSafePoint();
  }
  NewLine(1);
}

// The last blank on the current screen row, searched there only. A line
// longer than a row has grown at column 80, where any blank wraps at once,
// so no blank stands further back.
size_t LastBlankOnRow(const std::string& line) {
  size_t from = line.size() > ScreenCols ? line.size() - ScreenCols : 0;
  size_t at = std::string_view(line).substr(from).rfind(' ');
  return at == std::string_view::npos ? std::string::npos : from + at;
}

// The last word moves to the next screen line when the echo reaches column 80.
void WrapWord(Editor& e) {
  SessionRecord& s = CallerSession;
  if (s.CursorCol < 80) return;
  size_t space = LastBlankOnRow(e.line);
  if (space == std::string::npos) return;
  std::string word = e.line.substr(space + 1);
  e.wrapped.push_back(e.line.substr(0, space + 1));
  e.wrappedLength += space + 1;
  s.CursorCol = static_cast<int16_t>(s.CursorCol - word.size());
  LeaveRow(e, word.size());
  Display(word, e.echoFore, e.echoBack, 0, 0, 0, 0, 0, 0, 0, 0);
  e.line = word;
}

bool WouldWrap(const Editor& e, char ch) {
  if (e.echo != 1 || CallerSession.CursorCol + 1 < 80) return false;
  return ch == ' ' || LastBlankOnRow(e.line) != std::string::npos;
}

// A printable character from either side; true when the input is complete.
bool Printable(Editor& e, const std::string& c, const std::string& k) {
  if ((!c.empty() && static_cast<uint8_t>(c[0]) >= 128) || (!k.empty() && KeyCode(k) >= 128)) return false;
  CallerSession.LastKeyTime = SecondsNow();
  // The sysop's key wins a pass that both sides typed in, unless it is a
  // control key: that is never part of the text.
  bool keyIsText = !k.empty() && KeyCode(k) > 31;
  const std::string& taken = keyIsText ? k : c;
  bool full = e.maxLen > 0 && e.autoReturn == 0 && e.Length() == static_cast<size_t>(e.maxLen);
  if (full || e.Length() >= kLongestInput || (e.wrapped.size() == kStoredLines && WouldWrap(e, taken[0]))) {
    RingRefusal(e);
    return false;
  }
  e.rung = false;
  if (e.echo == 1) Display(taken, e.echoFore, e.echoBack, 0, 0, 0, 0, 0, 0, 0, 0);
  e.line += taken;
  WrapWord(e);
  return e.maxLen > 0 && e.autoReturn == 1 && e.Length() >= static_cast<size_t>(e.maxLen);
}

void Finish(Editor& e) {
  SessionRecord& s = CallerSession;
  if (s.SkipNewline == 1) s.SkipNewline = 0;
  else NewLine(1);
  s.InputLine = e.Text();
}

uint16_t CodeOf(const std::string& key) { return key.empty() ? 0 : KeyCode(key); }

// Most telnet and SSH clients send DEL for the Backspace key.
bool IsBackspace(uint16_t code) { return code == 8 || code == 127; }

// The caller's cursor and function keys arrive as ESC [ parameters final or
// ESC O final, and none of it is text. cursorKey gets the final byte of a
// sequence without parameters. A byte that cannot go on with a sequence ends
// it and counts on its own, so a stray ESC never eats the caller's Enter.
bool InSequence(uint8_t byte, uint8_t& cursorKey) {
  int16_t& at = CallerSession.CallerEscape;
  int16_t was = at;
  at = kNoSequence;
  cursorKey = 0;
  if (was == kAfterEscape && (byte == '[' || byte == 'O')) {
    at = byte == '[' ? kCsi : kSs3;
    return true;
  }
  if ((was == kCsi || was == kCsiParameters) && byte >= 0x20 && byte <= 0x3F) {
    at = kCsiParameters;
    return true;
  }
  if ((was == kCsi || was == kCsiParameters || was == kSs3) && byte >= 0x40 && byte <= 0x7E) {
    if (was != kCsiParameters) cursorKey = byte;
    return true;
  }
  if (byte == 27) at = kAfterEscape;
  return byte == 27;
}

// The caller's character; empty when none came or it belongs to an escape sequence.
std::string CallerChar(uint8_t& cursorKey) {
  if (CommCarrierLost() != 0) OnCarrierLost();
  int16_t code = CommReadChar();
  if (code == 0 || InSequence(static_cast<uint8_t>(code), cursorKey)) return "";
  if (CallerSession.FossilMode == 1 && code == '*') return "";
  return std::string(1, static_cast<char>(code));
}

// The cursor keys' scan codes, which DOS-era terminals send after a zero
// byte, or the final byte of a cursor key's escape sequence.
const char* ArrowResult(uint16_t received, uint8_t cursorKey) {
  static const char* const kByFinal[] = {"UP", "DOWN", "RIGHT", "LEFT"};
  if (cursorKey >= 'A' && cursorKey <= 'D') return kByFinal[cursorKey - 'A'];
  switch (received) {
    case 72: return "UP";
    case 80: return "DOWN";
    case 75: return "LEFT";
    case 77: return "RIGHT";
    default: return nullptr;
  }
}

int32_t SecondsSince(int32_t start) {
  int32_t elapsed = SecondsNow() - start;
  return elapsed < 0 ? elapsed + 86400 : elapsed;
}

// How long the door may sleep before the next thing falls due: the idle
// time-out, the port refresh windows, the minute the caller's time runs out,
// the status line of a shown console, the input's own time-out. Awake for
// nothing else, an idle door costs next to nothing.
int32_t SecondsToSleep(int32_t startTime, int32_t limit) {
  const SessionRecord& s = CallerSession;
  int32_t idle = SecondsSince(s.LastKeyTime);
  int32_t wait = s.IdleLimit + 1 - idle;
  if (s.LocalOnly == 0 || s.ConnectSpeed != "LOCAL") {
    for (int32_t window : {50, 110}) {
      if (idle < window) wait = std::min(wait, window - idle);
      else if (InPortRefreshWindow(idle)) wait = 1;
    }
  }
  int32_t expiryMinute = s.StartMinute + s.StartMinutesLeft - s.TimeAdjust - 1;
  wait = std::min(wait, (expiryMinute - s.NowMinute) * 60 - SecondsNow() % 60);
  if (ConAttached()) wait = std::min(wait, 30 - SecondsSince(s.LastStatusTime));
  if (limit != 0) wait = std::min(wait, limit + 1 - SecondsSince(startTime));
  return std::max(wait, 1);
}

}  // namespace

void GetInput(int16_t maxLen, int32_t timeout, int16_t echoFore, int16_t echoBack, int16_t autoReturn,
              const std::string& prompt, int16_t promptFore, int16_t promptBack, int16_t promptRow,
              int16_t promptCol, int16_t echo) {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(9906);
  ConShowCursor(true);
  s.InputLine.clear();
  s.LastKeyTime = SecondsNow();
  int32_t startTime = SecondsNow();
  int32_t limit = timeout < 0 ? -timeout : timeout;
  Editor e{maxLen, echoFore, echoBack, autoReturn, echo, "", {}, 0, 1};
  Display(prompt, promptFore, promptBack, 0, 0, promptRow, promptCol, 0, 0, 0, 1);
  // Typing starts after the prompt, so unwrapping back into the first line
  // returns there.
  e.startCol = s.CursorCol;
  for (;;) {
    CountMinutes();  // the time limit counts from the minutes as they are now
    CheckTime(s.LastKeyTime);
    // By the time passed, not on a clock second that a late pass would miss;
    // without a console there is nothing to show.
    if (ConAttached() && SecondsSince(s.LastStatusTime) >= 30) StatusLine();
    CarrierSafePoint();
    uint8_t cursorKey = 0;
    std::string c = s.LocalOnly == 0 ? CallerChar(cursorKey) : "";
    std::string k = ConReadKey();
    if (s.ArrowKeys == 1) {
      if (const char* arrow = ArrowResult(CodeOf(c), cursorKey)) {
        e.line = arrow;
        return Finish(e);
      }
    }
    uint16_t remote = CodeOf(c), local = CodeOf(k);
    if (IsBackspace(remote) || IsBackspace(local)) {
      Backspace(e);
    } else if (remote == 13 || local == 13) {
      return Finish(e);
    } else if ((remote > 31 || local > 31) && Printable(e, c, k)) {
      return Finish(e);
    }
    if (!k.empty()) {
      s.LastKeyTime = SecondsNow();
      SysopKeyResult key = SysopKey(k);
      if (key.action == SysopKeyResult::kReturn) {
        s.InputLine = key.result;
        return;
      }
      if (key.action == SysopKeyResult::kFinish) {
        e.line = key.result;
        return Finish(e);
      }
    }
    // The echo goes out at once, unless more of the caller's typing is
    // already here: a paste is echoed in long writes.
    if ((!c.empty() || !k.empty()) && !CommInputBuffered()) CommFlush();
    if (limit != 0 && SecondsSince(startTime) > limit) {
      s.InputLine = "-1";
      return;
    }
    if (c.empty() && k.empty()) {
      e.rung = false;
      WaitForInput(SecondsToSleep(startTime, limit));
    }
  }
}
