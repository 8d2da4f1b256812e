// Line input: the framework's main loop. Each pass watches time and carrier,
// takes one character from the caller and one key from the sysop, edits and
// echoes the line; between passes the door sleeps until input or the next second.
#include <algorithm>
#include <string_view>
#include <utility>

#include "display/display.h"
#include "platform/platform.h"
#include "portal/session.h"

namespace portal {

namespace {

constexpr size_t kStoredLines = 20;  // earlier screen lines of one input
// Every row one input can fill, each full: a paste beyond it is refused, so
// it costs neither memory nor time.
constexpr size_t kLongestInput = (kStoredLines + 1) * ScreenCols;
// The rest of a UTF-8 character comes with its first byte; a byte that
// begins one and stands alone this long is a CP437 character.
constexpr int64_t kRestOfCharacterMs = 200;
constexpr int kPassesBetweenWatches = 64;  // the watch still looks during a long paste
const std::string kBlank = " ", kRubOut = "\b \b";  // at namespace scope: no guard at every backspace

// Where the caller's escape sequence stands (CallerEscape): one byte comes per
// pass, and a sequence may straddle two inputs.
enum : int16_t { kNoSequence, kAfterEscape, kCsi, kCsiParameters, kSs3 };

// The keys that edit the row being typed.
enum class EditKey { kNone, kLeft, kRight, kHome, kEnd, kDelete, kEraseRow, kEraseWord };

// What one pass took from the caller.
struct CallerKey {
  bool any = false;      // a byte came
  std::string text;      // a whole character of the caller's set, or a control byte
  EditKey edit = EditKey::kNone;
  uint8_t cursorKey = 0;  // the final byte of a cursor sequence without parameters
  bool refused = false;   // bytes that make no character of the caller's set
};

// Characters are counted, never bytes; the cursor moves by the columns they
// take (a wide letter two, a combining mark none).
struct Editor {
  int16_t maxLen, echoFore, echoBack, autoReturn, echo;
  std::string line{};                // what is typed on the current screen row, in the caller's set
  size_t lineChars = 0;              // its characters
  size_t pos = 0;                    // the cursor in it, in characters
  std::vector<std::string> wrapped{};  // earlier screen rows, each with its trailing space
  size_t wrappedChars = 0;
  int16_t startCol = 1;
  bool rung = false;  // the bell rang for the characters refused since the caller last paused

  size_t Length() const { return wrappedChars + lineChars; }
  bool AtEnd() const { return pos == lineChars; }
  int16_t RowStart() const { return wrapped.empty() ? startCol : 1; }
  int16_t ColumnOf(size_t chars) const { return static_cast<int16_t>(RowStart() + CallerColumns(line, chars)); }
  std::string Text() const {
    std::string all;
    for (const std::string& w : wrapped) all += w;
    return all + line;
  }
  void SetLine(std::string text) {
    line = std::move(text);
    pos = lineChars = CallerChars(line);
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

void Echo(const Editor& e, const std::string& text) {
  if (e.echo == 1) Display(text, e.echoFore, e.echoBack, 0, 0, 0, 0, 0, 0, 0, 0);
}

// Both cursors to a character of the row being typed; nothing is sent
// when they are there already.
void MoveTo(Editor& e, size_t pos) {
  e.pos = std::min(pos, e.lineChars);
  int16_t col = e.ColumnOf(e.pos);
  if (CallerSession.CursorCol == col) return;
  CallerSession.CursorCol = col;
  MoveBothCursors();
}

// Back into the previous screen line of the same input.
void Unwrap(Editor& e) {
  SessionRecord& s = CallerSession;
  std::string row = std::move(e.wrapped.back());
  e.wrapped.pop_back();
  e.SetLine(std::move(row));
  e.wrappedChars -= e.lineChars;
  s.CursorCol = e.ColumnOf(e.lineChars);
  s.CursorRow = static_cast<int16_t>(s.CursorRow - 1);
  MoveBothCursors();
}

// The row's last character rubbed out where the cursor stands after it.
void RubOutLast(Editor& e) {
  SessionRecord& s = CallerSession;
  int16_t row = s.CursorRow, col = s.CursorCol;
  // A byte below 128 is a whole character of one column in either set.
  bool ascii = static_cast<uint8_t>(e.line.back()) < 0x80;
  size_t width = ascii ? 1 : CallerColumns(e.line) - CallerColumns(e.line, e.lineChars - 1);
  for (size_t i = 0; i < width; ++i) {
    if (col > 1) {
      --col;
    } else if (row > 1) {
      --row;
      col = 80;
    }
  }
  // The tracked position moves back also with the local screen off, so
  // the caller's next echo lands where the deleted character stood.
  s.CursorRow = row;
  s.CursorCol = col;
  // One column, the common case, is rubbed out without building a string.
  if (width > 0) {
    if (s.LocalDisplay != 0) {
      if (width == 1) ConPutText(row, col, kBlank, ConAttr());
      else ConPutText(row, col, std::string(width, ' '), ConAttr());
    }
    if (s.LocalOnly == 0) {
      if (width == 1) CommSend(kRubOut);
      else CommSend(std::string(width, '\b') + std::string(width, ' ') + std::string(width, '\b'));
      CarrierSafePoint();
    }
  }
  e.line.erase(ascii ? e.line.size() - 1 : CallerCharStart(e.line, e.lineChars - 1));
  e.pos = --e.lineChars;
  ConLocate(s.CursorRow, s.CursorCol);
}

// What follows the cursor drawn again after a change, blanks over what the
// row lost, and the cursor back where it was.
void RedrawFrom(Editor& e, size_t lost) {
  SessionRecord& s = CallerSession;
  size_t pos = e.pos;
  s.CursorCol = e.ColumnOf(pos);
  Echo(e, e.line.substr(CallerCharStart(e.line, pos)) + std::string(lost, ' '));
  MoveTo(e, pos);
}

// The characters from..to (not included) of the row taken out.
void EraseChars(Editor& e, size_t from, size_t to) {
  size_t at = CallerCharStart(e.line, from);
  e.line.erase(at, CallerCharStart(e.line, to) - at);
  e.lineChars -= to - from;
  e.pos = from;
  RedrawFrom(e, to - from);
}

// A row can be empty after a wrap whose moved word was empty: then the
// backspace only goes back up.
void Backspace(Editor& e) {
  if (!e.AtEnd()) {
    if (e.pos > 0 && CallerSession.AnsiMode != 0) EraseChars(e, e.pos - 1, e.pos);
    return;
  }
  if (e.line.empty()) {
    if (!e.wrapped.empty()) Unwrap(e);
    return;
  }
  RubOutLast(e);
  if (e.line.empty() && !e.wrapped.empty()) Unwrap(e);
}

// The start of the word before the cursor, blanks before it included.
size_t WordStart(const Editor& e) {
  std::u32string chars = CallerCodePoints(e.line);
  size_t at = e.pos;
  while (at > 0 && chars[at - 1] == U' ') --at;
  while (at > 0 && chars[at - 1] != U' ') --at;
  return at;
}

// Erasing backwards from the end needs no cursor movement, so a plain
// caller has it too; the other keys move a cursor only ANSI can move.
void Edit(Editor& e, EditKey key) {
  bool ansi = CallerSession.AnsiMode != 0 && e.echo == 1;
  if (key == EditKey::kEraseRow || key == EditKey::kEraseWord) {
    bool row = key == EditKey::kEraseRow;
    size_t from = row ? 0 : WordStart(e);
    if (ansi) return EraseChars(e, from, row ? e.lineChars : e.pos);
    if (e.AtEnd())
      while (e.lineChars > from) RubOutLast(e);
    return;
  }
  if (!ansi) return;
  switch (key) {
    case EditKey::kLeft: return MoveTo(e, e.pos > 0 ? e.pos - 1 : 0);
    case EditKey::kRight: return MoveTo(e, e.pos + 1);
    case EditKey::kHome: return MoveTo(e, 0);
    case EditKey::kEnd: return MoveTo(e, e.lineChars);
    case EditKey::kDelete:
      if (!e.AtEnd()) EraseChars(e, e.pos, e.pos + 1);
      return;
    default: return;
  }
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
size_t LastBlankOnRow(const Editor& e) {
  size_t from = e.lineChars > ScreenCols ? CallerCharStart(e.line, e.lineChars - ScreenCols) : 0;
  size_t at = std::string_view(e.line).substr(from).rfind(' ');
  return at == std::string_view::npos ? std::string::npos : from + at;
}

// The last word moves to the next screen line when the echo reaches column 80.
void WrapWord(Editor& e) {
  SessionRecord& s = CallerSession;
  if (s.CursorCol < 80) return;
  size_t space = LastBlankOnRow(e);
  if (space == std::string::npos) return;
  std::string word = e.line.substr(space + 1);
  size_t wordChars = CallerChars(word), wordColumns = CallerColumns(word);
  e.wrapped.push_back(e.line.substr(0, space + 1));
  e.wrappedChars += e.lineChars - wordChars;
  s.CursorCol = static_cast<int16_t>(s.CursorCol - wordColumns);
  LeaveRow(e, wordColumns);
  Display(word, e.echoFore, e.echoBack, 0, 0, 0, 0, 0, 0, 0, 0);
  e.SetLine(std::move(word));
}

bool WouldWrap(const Editor& e, char ch) {
  if (e.echo != 1 || CallerSession.CursorCol + 1 < 80) return false;
  return ch == ' ' || LastBlankOnRow(e) != std::string::npos;
}

// A character typed in the middle of the row goes in before the cursor; the
// row does not wrap there, so a full row takes no more.
bool InsertFits(const Editor& e) { return e.AtEnd() || e.ColumnOf(e.lineChars) < 80; }

void Insert(Editor& e, const std::string& ch) {
  e.line.insert(CallerCharStart(e.line, e.pos), ch);
  ++e.lineChars;
  RedrawFrom(e, 0);
  MoveTo(e, e.pos + 1);
}

// A printable character from either side, in the caller's set; true when
// the input is complete.
bool Printable(Editor& e, const std::string& taken) {
  CallerSession.LastKeyTime = SecondsNow();
  bool full = e.maxLen > 0 && e.autoReturn == 0 && e.Length() == static_cast<size_t>(e.maxLen);
  if (full || e.Length() >= kLongestInput || !InsertFits(e) ||
      (e.wrapped.size() == kStoredLines && e.AtEnd() && WouldWrap(e, taken[0]))) {
    RingRefusal(e);
    return false;
  }
  e.rung = false;
  if (!e.AtEnd()) {
    Insert(e, taken);
  } else {
    Echo(e, taken);
    e.line += taken;
    e.pos = ++e.lineChars;
    WrapWord(e);
  }
  return e.maxLen > 0 && e.autoReturn == 1 && e.Length() >= static_cast<size_t>(e.maxLen);
}

void Finish(Editor& e) {
  SessionRecord& s = CallerSession;
  if (s.SkipNewline == 1) s.SkipNewline = 0;
  else NewLine(1);
  s.InputLine = e.Text();
}

uint16_t CodeOf(const std::string& key) {
  if (key.size() == 1) return static_cast<uint8_t>(key[0]);  // a key of one byte, the most
  return key.empty() ? 0 : KeyCode(key);
}

// Most telnet and SSH clients send DEL for the Backspace key.
bool IsBackspace(uint16_t code) { return code == 8 || code == 127; }

// Ctrl-A, Ctrl-E, Ctrl-U and Ctrl-W, as line prompts everywhere take them.
EditKey ControlEdit(uint16_t code) {
  switch (code) {
    case 1: return EditKey::kHome;
    case 5: return EditKey::kEnd;
    case 21: return EditKey::kEraseRow;
    case 23: return EditKey::kEraseWord;
    default: return EditKey::kNone;
  }
}

// The editing key a cursor sequence stands for: ESC [ final or ESC O final,
// or ESC [ number ~.
EditKey SequenceEdit(uint8_t final, int16_t number) {
  if (final == '~') {
    if (number == 1 || number == 7) return EditKey::kHome;
    if (number == 4 || number == 8) return EditKey::kEnd;
    if (number == 3) return EditKey::kDelete;
    return EditKey::kNone;
  }
  if (number != 0) return EditKey::kNone;
  switch (final) {
    case 'C': return EditKey::kRight;
    case 'D': return EditKey::kLeft;
    case 'H': return EditKey::kHome;
    case 'F': return EditKey::kEnd;
    default: return EditKey::kNone;
  }
}

// The caller's cursor and function keys arrive as ESC [ parameters final or
// ESC O final, and none of it is text. A byte that cannot go on with a
// sequence ends it and counts on its own, so a stray ESC never eats the
// caller's Enter.
bool InSequence(uint8_t byte, CallerKey& key) {
  SessionRecord& s = CallerSession;
  int16_t was = s.CallerEscape;
  s.CallerEscape = kNoSequence;
  if (was == kAfterEscape && (byte == '[' || byte == 'O')) {
    s.CallerEscape = byte == '[' ? kCsi : kSs3;
    s.CallerEscapeNumber = 0;
    return true;
  }
  if ((was == kCsi || was == kCsiParameters) && byte >= 0x20 && byte <= 0x3F) {
    bool digit = byte >= '0' && byte <= '9';
    // Anything but one plain number makes a sequence no editing key is.
    s.CallerEscapeNumber = digit && s.CallerEscapeNumber >= 0
                               ? static_cast<int16_t>(std::min(s.CallerEscapeNumber * 10 + (byte - '0'), 999))
                               : -1;
    s.CallerEscape = kCsiParameters;
    return true;
  }
  if ((was == kCsi || was == kCsiParameters || was == kSs3) && byte >= 0x40 && byte <= 0x7E) {
    if (was != kCsiParameters) key.cursorKey = byte;
    key.edit = SequenceEdit(byte, was == kCsiParameters ? s.CallerEscapeNumber : 0);
    return true;
  }
  if (byte == 27) s.CallerEscape = kAfterEscape;
  return byte == 27;
}

// A character of 128 and above as the door writes it: empty when the
// door's set lacks it.
std::string InDoorsSet(const std::string& bytes, bool& refused) {
  std::u32string ch = CodePoints(bytes);
  std::string out;
  if (CallerSession.CallerUtf8 == 1) return EncodeUtf8(ch);
  if (EncodeCp437(ch, out)) return out;
  refused = true;
  return "";
}

// The first byte of what began but did not make a UTF-8 sequence is a CP437
// character; the bytes after it are read again.
std::string NotASequence(bool& refused) {
  std::string held = std::exchange(CallerSession.CallerPartial, {});
  CallerSession.CallerAhead.insert(0, held, 1);
  return InDoorsSet(held.substr(0, 1), refused);
}

// The caller's keys are read by what they are, whatever set the door writes
// (a BBS may translate the door's output and pass the keys through as the
// terminal sends them): a valid UTF-8 sequence is one character, any other
// byte of 128 and above a CP437 one. Bytes come one per pass; a sequence is
// taken whole with its last byte.
std::string Assembled(uint8_t byte, bool& refused) {
  std::string& partial = CallerSession.CallerPartial;
  if (partial.empty() && Utf8SequenceLength(byte) < 2) return InDoorsSet(std::string(1, static_cast<char>(byte)), refused);
  partial += static_cast<char>(byte);
  if (partial.size() < Utf8SequenceLength(static_cast<uint8_t>(partial[0]))) return "";
  if (!ValidUtf8(partial)) return NotASequence(refused);  // overlong, a surrogate, past U+10FFFF
  return InDoorsSet(std::exchange(partial, {}), refused);
}

// What GetKey read past its key comes first.
int16_t NextByte() {
  std::string& ahead = CallerSession.CallerAhead;
  if (ahead.empty()) return CommReadChar();
  auto byte = static_cast<uint8_t>(ahead[0]);
  ahead.erase(0, 1);
  return byte;
}

// A sequence begun and not gone on with: a CP437 character when the byte
// after it is no continuation, or when none comes for a moment.
bool EndsASequence(int16_t code, CallerKey& key) {
  static int64_t waitingSince = 0;
  SessionRecord& s = CallerSession;
  if (s.CallerPartial.empty() || (code != 0 && (code & 0xC0) == 0x80)) {
    waitingSince = 0;
    return false;
  }
  if (code == 0) {
    int64_t now = DosMilliseconds();
    if (waitingSince == 0) waitingSince = now;
    if (now - waitingSince < kRestOfCharacterMs) return false;
  } else {
    s.CallerAhead.insert(0, 1, static_cast<char>(code));
  }
  waitingSince = 0;
  key.any = true;
  key.text = NotASequence(key.refused);
  return true;
}

CallerKey CallerChar() {
  CallerKey key;
  if (CommCarrierLost() != 0) OnCarrierLost();
  int16_t code = NextByte();
  if (EndsASequence(code, key) || code == 0) return key;
  key.any = true;
  uint8_t byte = static_cast<uint8_t>(code);
  if (InSequence(byte, key)) return key;
  if (CallerSession.FossilMode == 1 && code == '*') return key;
  if (byte < 0x80 && CallerSession.CallerPartial.empty()) key.text.push_back(static_cast<char>(byte));  // most keys
  else key.text = Assembled(byte, key.refused);
  if (key.edit == EditKey::kNone) key.edit = ControlEdit(CodeOf(key.text));
  return key;
}

// A character to type, not a control byte.
bool IsText(const std::string& ch) {
  uint8_t first = ch.empty() ? 0 : static_cast<uint8_t>(ch[0]);
  return first > 31 && first != 127;
}

// The sysop's key as a character of the caller's set: a PC key of one byte.
std::string LocalText(const std::string& key) {
  if (key.size() != 1 || !IsText(key)) return {};
  return CallerSession.CallerUtf8 == 1 ? Cp437ToUtf8(key) : key;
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
  Editor e{maxLen, echoFore, echoBack, autoReturn, echo};
  Display(prompt, promptFore, promptBack, 0, 0, promptRow, promptCol, 0, 0, 0, 1);
  // Typing starts after the prompt, so unwrapping back into the first line
  // returns there.
  e.startCol = s.CursorCol;
  // The watch looks after each wait; a pass that follows straight on from
  // one that took keys has had nothing happen since, a long paste aside.
  int passesUnwatched = kPassesBetweenWatches;
  // Within the clock second of a whole look, a caller's keys change nothing
  // the time checks find (a key only shortens the idle time): they wait
  // for the next second, or for a sysop's key, which may change the time left.
  int32_t watchedAt = -1;
  for (;;) {
    if (passesUnwatched++ >= kPassesBetweenWatches) {
      int32_t now = SecondsNow();
      if (now != watchedAt) WatchPass();
      else WatchEvents();
      watchedAt = now;
      passesUnwatched = 1;
    }
    CallerKey c = s.LocalOnly == 0 ? CallerChar() : CallerKey{};
    std::string k = ConReadKey();
    if (s.ArrowKeys == 1) {
      if (const char* arrow = ArrowResult(CodeOf(c.text), c.cursorKey)) {
        e.SetLine(arrow);
        return Finish(e);
      }
    }
    if (c.refused) RingRefusal(e);
    uint16_t remote = CodeOf(c.text), local = CodeOf(k);
    // The sysop's arrows and Home stay the sysop's keys; only the control
    // keys edit from the local keyboard.
    EditKey edit = c.edit != EditKey::kNone ? c.edit : ControlEdit(local);
    std::string sysopText = LocalText(k);
    const std::string& typed = !sysopText.empty() || !IsText(c.text) ? sysopText : c.text;
    if (IsBackspace(remote) || IsBackspace(local)) {
      Backspace(e);
    } else if (remote == 13 || local == 13) {
      return Finish(e);
    } else if (edit != EditKey::kNone) {
      s.LastKeyTime = SecondsNow();
      Edit(e, edit);
    } else if (!typed.empty() && Printable(e, typed)) {
      return Finish(e);
    }
    if (!k.empty()) {
      watchedAt = -1;
      s.LastKeyTime = SecondsNow();
      SysopKeyResult key = SysopKey(k);
      if (key.action == SysopKeyResult::kReturn) {
        s.InputLine = key.result;
        return;
      }
      if (key.action == SysopKeyResult::kFinish) {
        e.SetLine(key.result);
        return Finish(e);
      }
    }
    // The echo goes out at once, unless more of the caller's typing is
    // already here: a paste is echoed in long writes.
    if ((c.any || !k.empty()) && !CommInputBuffered()) CommFlush();
    if (limit != 0 && SecondsSince(startTime) > limit) {
      s.InputLine = "-1";
      return;
    }
    // Once the key's echo is out and the line has nothing more, the loop waits
    // at once: a pass that would only find nothing costs a key as much again.
    bool allTaken = c.any && k.empty() && CommInputDrained() && s.CallerAhead.empty();
    if ((!c.any && k.empty()) || allTaken) {
      if (!allTaken) e.rung = false;
      if (!s.CallerPartial.empty()) WaitForLine(static_cast<int32_t>(kRestOfCharacterMs));
      else WaitForInput(SecondsToSleep(startTime, limit));
      if (std::string why = MonFailure(); !why.empty()) LogFailure(68, TrapLocation, why);
      passesUnwatched = kPassesBetweenWatches;
    }
  }
}

}  // namespace portal
