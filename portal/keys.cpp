// One key at a time and the hot-key prompt: what the caller or the sysop
// pressed, as a character or a named key, while the watch goes on.
#include <string_view>
#include <utility>

#include "display/display.h"
#include "platform/platform.h"
#include "portal/session.h"

namespace portal {

namespace {

// The rest of a key's bytes comes within this time: an Esc with nothing
// after it is then the Esc key itself.
constexpr int32_t kRestOfKeyMs = 200;
constexpr size_t kLongestSequence = 32;  // an escape sequence longer than this is no key

struct Decoded {
  DoorKey key;              // kNone with used > 0: bytes that make no key, dropped
  size_t used = 0;          // the bytes the key took
  bool incomplete = false;  // the bytes so far may begin a longer key
};

DoorKey Named(KeyName name) { return {name, 0}; }

Decoded Incomplete() { return {{}, 0, true}; }

KeyName FunctionKey(int n) { return static_cast<KeyName>(static_cast<int>(KeyName::kF1) + n - 1); }

// ESC [ number ~ (a modifier after a semicolon changes nothing).
KeyName TildeKey(int number) {
  switch (number) {
    case 1: case 7: return KeyName::kHome;
    case 2: return KeyName::kInsert;
    case 3: return KeyName::kDelete;
    case 4: case 8: return KeyName::kEnd;
    case 5: return KeyName::kPageUp;
    case 6: return KeyName::kPageDown;
    case 23: return KeyName::kF11;
    case 24: return KeyName::kF12;
    default: break;
  }
  if (number >= 11 && number <= 15) return FunctionKey(number - 10);
  if (number >= 17 && number <= 21) return FunctionKey(number - 11);
  return KeyName::kNone;
}

// ESC [ final and ESC O final: VT and xterm keys, and ANSI-BBS terminals' End,
// PgUp, PgDn and Insert.
KeyName LetterKey(char final, bool ss3) {
  switch (final) {
    case 'A': return KeyName::kUp;
    case 'B': return KeyName::kDown;
    case 'C': return KeyName::kRight;
    case 'D': return KeyName::kLeft;
    case 'H': return KeyName::kHome;
    case 'F': return KeyName::kEnd;
    case 'P': case 'Q': case 'R': case 'S': return ss3 ? FunctionKey(final - 'P' + 1) : KeyName::kNone;
    case 'K': return ss3 ? KeyName::kNone : KeyName::kEnd;
    case 'V': return ss3 ? KeyName::kNone : KeyName::kPageUp;
    case 'U': return ss3 ? KeyName::kNone : KeyName::kPageDown;
    case '@': return ss3 ? KeyName::kNone : KeyName::kInsert;
    default: return KeyName::kNone;
  }
}

// The number before the first semicolon; -1 when the parameters are no
// plain numbers.
int FirstNumber(std::string_view params) {
  int number = 0;
  for (char c : params.substr(0, params.find(';'))) {
    if (c < '0' || c > '9') return -1;
    number = std::min(number * 10 + (c - '0'), 9999);
  }
  return number;
}

KeyName CsiKey(std::string_view params, char final) {
  if (final == '~') return TildeKey(FirstNumber(params));
  // "1;5" is a modifier on the key itself: Ctrl-Up is still Up.
  if (!params.empty() && (FirstNumber(params) != 1 || params.find(';') == std::string_view::npos)) return KeyName::kNone;
  if (!params.empty() && final >= 'P' && final <= 'S') return FunctionKey(final - 'P' + 1);
  return LetterKey(final, false);
}

// ESC [ ...: parameter bytes, then a final byte. A byte that cannot go on
// with the sequence ends it and counts on its own.
Decoded DecodeCsi(std::string_view b, bool complete) {
  if (b.size() > 2 && b[2] == '[') {  // the Linux console's F1 to F5: ESC [ [ A .. E
    if (b.size() == 3) return complete ? Decoded{{}, 3} : Incomplete();
    bool f = b[3] >= 'A' && b[3] <= 'E';
    return {f ? Named(FunctionKey(b[3] - 'A' + 1)) : DoorKey{}, 4};
  }
  size_t at = 2;
  while (at < b.size() && at < kLongestSequence && b[at] >= 0x20 && b[at] <= 0x3F) ++at;
  if (at >= kLongestSequence) return {{}, at};
  if (at == b.size()) return complete ? Decoded{{}, at} : Incomplete();
  if (b[at] < 0x40 || b[at] > 0x7E) return {{}, at};
  return {Named(CsiKey(b.substr(2, at - 2), b[at])), at + 1};
}

Decoded DecodeEscape(std::string_view b, bool complete) {
  if (b.size() == 1) return complete ? Decoded{Named(KeyName::kEscape), 1} : Incomplete();
  if (b[1] == '[') return DecodeCsi(b, complete);
  if (b[1] != 'O') return {Named(KeyName::kEscape), 1};  // Esc, then the next byte on its own
  if (b.size() == 2) return complete ? Decoded{Named(KeyName::kEscape), 1} : Incomplete();
  KeyName name = LetterKey(b[2], true);
  if (name == KeyName::kNone && b[2] == 'M') name = KeyName::kEnter;  // the keypad's Enter
  if (b[2] < 0x20 || b[2] > 0x7E) return {Named(KeyName::kEscape), 1};
  return {Named(name), 3};
}

// A valid UTF-8 sequence is one character, any other byte of 128 and above
// a CP437 character, whatever set the caller was taken to speak.
Decoded DecodeHigh(std::string_view b, bool complete) {
  size_t length = Utf8SequenceLength(static_cast<uint8_t>(b[0]));
  size_t have = 1;
  while (have < length && have < b.size() && (static_cast<uint8_t>(b[have]) & 0xC0) == 0x80) ++have;
  if (length >= 2 && have == length) {
    std::string sequence(b.substr(0, length));
    if (ValidUtf8(sequence)) return {{KeyName::kCharacter, CodePoints(sequence)[0]}, length};
  }
  if (length >= 2 && have == b.size() && have < length && !complete) return Incomplete();
  return {{KeyName::kCharacter, CodePoints(std::string(1, b[0]))[0]}, 1};
}

// The key the bytes at the start of b make. complete: no more bytes of it
// are coming.
Decoded DecodeKey(std::string_view b, bool complete) {
  if (b.empty()) return Incomplete();
  auto byte = static_cast<uint8_t>(b[0]);
  switch (byte) {
    case 27: return DecodeEscape(b, complete);
    case 13: case 10: return {Named(KeyName::kEnter), 1};
    case 8: case 127: return {Named(KeyName::kBackspace), 1};  // most terminals send DEL for Backspace
    case 9: return {Named(KeyName::kTab), 1};
    default: break;
  }
  if (byte >= 0x80) return DecodeHigh(b, complete);
  return {{KeyName::kCharacter, byte}, 1};
}

// The next byte from the caller: first what an earlier key left.
bool NextCallerByte(std::string& bytes) {
  SessionRecord& s = CallerSession;
  if (!s.CallerAhead.empty()) {
    bytes += std::exchange(s.CallerAhead, {});
    return true;
  }
  if (CommCarrierLost() != 0) OnCarrierLost();
  int16_t code = CommReadChar();
  if (code == 0) return false;
  bytes += static_cast<char>(code);
  return true;
}

// An LF straight after a CR is the second half of the same Enter.
bool SecondHalfOfEnter(const std::string& bytes, size_t used) {
  bool crLast = CallerSession.CallerCrLast == 1;
  CallerSession.CallerCrLast = bytes[used - 1] == '\r';
  return crLast && used == 1 && bytes[0] == '\n';
}

// The rest of an escape sequence too long for a key is dropped as it comes.
bool skippingSequence = false;

bool SkippedByte(const std::string& bytes) {
  if (!skippingSequence) return false;
  auto b = static_cast<uint8_t>(bytes[0]);
  skippingSequence = b >= 0x20 && b <= 0x3F;
  return skippingSequence || (b >= 0x40 && b <= 0x7E);
}

// The caller's next key, read byte by byte: the rest of a key that comes in
// pieces is waited for, a little. kNone when no key is there; bytes that
// make no key are dropped.
DoorKey CallerKey() {
  std::string bytes;
  int64_t restBy = 0;
  bool complete = false;
  for (;;) {
    if (bytes.empty() && !NextCallerByte(bytes)) return {};
    if (SkippedByte(bytes)) {
      bytes.erase(0, 1);
      continue;
    }
    Decoded d = DecodeKey(bytes, complete);
    if (d.incomplete) {
      if (NextCallerByte(bytes)) continue;
      if (restBy == 0) restBy = DosMilliseconds() + kRestOfKeyMs;
      if (int64_t left = restBy - DosMilliseconds(); left > 0 && !CommEventRaised())
        WaitForLine(static_cast<int32_t>(left));
      complete = !NextCallerByte(bytes) && (DosMilliseconds() >= restBy || CommEventRaised());
      continue;
    }
    skippingSequence = d.key.name == KeyName::kNone && d.used >= kLongestSequence;
    CallerSession.CallerAhead = bytes.substr(d.used);
    bool secondHalf = SecondHalfOfEnter(bytes, d.used);
    if (d.key.name != KeyName::kNone && !secondHalf) return d.key;
    bytes = std::exchange(CallerSession.CallerAhead, {});
    restBy = 0;
    complete = false;
  }
}

// The local keyboard's key (a PC key text) as a door's key: its characters,
// Enter, Backspace, Tab and Esc type for the caller; on a local call the
// cursor keys are the caller's too. Any other key is the sysop's.
DoorKey LocalKey(const std::string& k) {
  if (k.size() == 1) {
    switch (k[0]) {
      case '\r': return Named(KeyName::kEnter);
      case '\b': return Named(KeyName::kBackspace);
      case '\t': return Named(KeyName::kTab);
      case '\x1b': return Named(KeyName::kEscape);
      default: break;
    }
    uint8_t b = static_cast<uint8_t>(k[0]);
    if (b < 32) return {KeyName::kCharacter, b};
    return {KeyName::kCharacter, CodePoints(k)[0]};
  }
  if (CallerSession.LocalOnly == 0 || k.size() != 2 || k[0] != '\0') return {};
  switch (static_cast<uint8_t>(k[1])) {
    case 0x48: return Named(KeyName::kUp);
    case 0x50: return Named(KeyName::kDown);
    case 0x4B: return Named(KeyName::kLeft);
    case 0x4D: return Named(KeyName::kRight);
    case 0x47: return Named(KeyName::kHome);
    case 0x4F: return Named(KeyName::kEnd);
    case 0x49: return Named(KeyName::kPageUp);
    case 0x51: return Named(KeyName::kPageDown);
    case 0x52: return Named(KeyName::kInsert);
    case 0x53: return Named(KeyName::kDelete);
    default: return {};
  }
}

// Until the next thing falls due, or the caller's own limit, whichever is first.
void SleepUntilDue(int64_t deadline) {
  int32_t seconds = SecondsToSleep(0, 0);
  int64_t left = deadline - DosMilliseconds();
  if (deadline < 0 || left >= static_cast<int64_t>(seconds) * 1000) return WaitForInput(seconds);
  WaitForKeys(static_cast<int32_t>(left));
}

}  // namespace

DoorKey GetKey(int32_t waitMs) {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(9930);
  CommFlush();  // what the door wrote goes out before it waits, or before it looks again
  ConFlush();
  int64_t deadline = waitMs < 0 ? -1 : DosMilliseconds() + waitMs;
  for (;;) {
    WatchPass();
    DoorKey key = s.LocalOnly == 0 ? CallerKey() : DoorKey{};
    if (key.name != KeyName::kNone) {
      s.LastKeyTime = SecondsNow();
      return key;
    }
    if (std::string k = ConReadKey(); !k.empty()) {
      s.LastKeyTime = SecondsNow();
      if (DoorKey local = LocalKey(k); local.name != KeyName::kNone) return local;
      SysopKey(k);
      continue;
    }
    if (deadline >= 0 && DosMilliseconds() >= deadline) return {};
    SleepUntilDue(deadline);
    if (std::string why = MonFailure(); !why.empty()) LogFailure(68, TrapLocation, why);
  }
}

std::string KeyLabel(const DoorKey& key) {
  static const char* const kNames[] = {"",    "",      "Enter", "Backspace", "Tab",    "Esc",    "Up",
                                       "Down", "Left", "Right", "Home",      "End",    "PgUp",   "PgDn",
                                       "Insert", "Delete"};
  if (key.name == KeyName::kCharacter) {
    if (key.ch < 32) return "Ctrl-" + std::string(1, static_cast<char>('@' + key.ch));
    return EncodeUtf8(std::u32string(1, key.ch));
  }
  if (key.name >= KeyName::kF1) return "F" + std::to_string(static_cast<int>(key.name) - static_cast<int>(KeyName::kF1) + 1);
  return kNames[static_cast<int>(key.name)];
}

namespace {

// A named key's code in a set of hot keys: Esc is 27, Tab 9, Backspace 8.
char32_t HotKeyCode(const DoorKey& key) {
  switch (key.name) {
    case KeyName::kCharacter: return key.ch;
    case KeyName::kEscape: return 27;
    case KeyName::kTab: return 9;
    case KeyName::kBackspace: return 8;
    default: return 0;
  }
}

}  // namespace

char32_t HotKeyPrompt(const std::string& prompt, const std::string& keys, char32_t enterKey) {
  ErrorTrap trap(9931);
  std::u32string choices = CodePoints(keys), folded = Folded(choices);
  Show(prompt);
  for (;;) {
    DoorKey key = GetKey();
    char32_t chosen = key.name == KeyName::kEnter ? enterKey : 0;
    if (char32_t code = HotKeyCode(key)) {
      size_t at = folded.find(Folded(std::u32string(1, code))[0]);
      if (at != std::u32string::npos) chosen = choices[at];
    }
    if (chosen == 0) {
      Display("", 15, 0, 0, 1, 0, 0, 0, 0, 0, 0);
      continue;
    }
    if (chosen >= 32) ShowVerbatim(EncodeUtf8(std::u32string(1, chosen)));
    NewLine(1);
    return chosen;
  }
}

}  // namespace portal
