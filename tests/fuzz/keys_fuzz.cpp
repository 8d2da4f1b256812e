// Random bytes typed by a caller, taken one key at a time: every key is one
// the door can name, every byte is used up, and nothing is read twice. The
// first byte says whether the caller speaks UTF-8 and takes ANSI.
#include <string>

#include "platform/platform.h"
#include "portal/session.h"
#include "tests/fake/fake_platform.h"

using namespace portal;

namespace {

void StartCall(uint8_t flags) {
  Fake.Reset();
  CallerSession = SessionRecord{};
  SessionRecord& s = CallerSession;
  s.CrLf = "\r\n";
  s.EscChar = "\x1b";
  s.CallerUtf8 = (flags & 1) != 0;
  s.AnsiMode = (flags & 2) != 0;
  s.MinutesLeft = s.StartMinutesLeft = 60;
  s.StartMinute = DosMinuteOfDay();
  s.IdleLimit = 300;
  s.CursorRow = s.CursorCol = 1;
  int16_t answer = 0;
  CommOpen(1, answer, 3, true, "");
}

bool WellFormed(const DoorKey& key) {
  if (key.name > KeyName::kF12) return false;
  if (key.name != KeyName::kCharacter) return key.ch == 0;
  return key.ch <= 0x10FFFF && (key.ch < 0xD800 || key.ch > 0xDFFF) && key.ch != 0 && key.ch != 27;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  StartCall(data[0]);
  std::string typed(reinterpret_cast<const char*>(data + 1), size - 1);
  std::erase(typed, '\0');  // the line never hands the door a NUL
  Fake.Type(typed);
  try {
    for (size_t keys = 0;; ++keys) {
      if (keys > size) __builtin_trap();  // every key takes a byte at least
      DoorKey key = GetKey(0);
      if (!WellFormed(key)) __builtin_trap();
      if (key.name != KeyName::kNone) continue;
      if (!Fake.incoming.empty() || !CallerSession.CallerAhead.empty()) __builtin_trap();
      break;
    }
  } catch (const DoorEnded&) {
  }
  return 0;
}
