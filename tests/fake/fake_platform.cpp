// The scripted machine: stands in for the clock, the sysop's terminal, the
// caller's line, waiting and the way out.
#include "tests/fake/fake_platform.h"

#include <cstdio>

#include "platform/platform.h"

// Holds the whole state of the scripted machine. The functions below stand in for the platform
// layer: they answer from this object and record in it what the door did, so a test scripts it
// beforehand and reads it afterwards. Time moves only when the door waits or pauses, or when a
// test sets it, so no test really sleeps.
FakeMachine Fake;

// Every member goes back to its initializer in the header, hooks and counters included, so a new
// member needs only an initializer there to be reset.
void FakeMachine::Reset() { *this = FakeMachine{}; }

// Sets the time of day only; the date and the milliseconds carried in pendingMs stay.
void FakeMachine::SetTime(int hour, int minute, int second) { seconds = hour * 3600 + minute * 60 + second; }

void FakeMachine::Type(const std::string& bytes) {
  // The cast keeps bytes above 127 positive: 0xE9 is read back as 233, not -23.
  for (char c : bytes) incoming.push_back(static_cast<uint8_t>(c));
}

void FakeMachine::Press(const std::string& key) { keys.push_back(key); }

std::string FakeMachine::TakeSent() {
  std::string s = sent;
  sent.clear();
  return s;
}

// The NUL is built by count because a "\0" literal would convert to an empty string. ScanKey(0x2D)
// gives two bytes, 0 and 0x2D.
std::string ScanKey(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

namespace {

// The clock runs on past midnight into the next day.
void Tick(int by) {
  Fake.seconds += by;
  // A loop, since one long pause may pass more than one midnight. Exactly 86400 becomes 0 of the
  // next day.
  while (Fake.seconds >= 86400) {
    Fake.seconds -= 86400;
    ++Fake.day;
  }
}


// Short waits move the millisecond clock, and the clock of the day with it
// each whole second.
void ShortWait(int32_t ms, int& count) {
  // The caller chooses the counter: waits for WaitForKeys, naps for WaitMilliseconds.
  ++count;
  Fake.milliseconds += ms;
  Fake.pendingMs += ms;
  // Whole seconds go to the day's clock and the rest is carried: three waits of 400 ms make 1200,
  // which ticks one second and leaves 200.
  Tick(Fake.pendingMs / 1000);
  Fake.pendingMs %= 1000;
  // Runs last, so the hook sees the clocks already moved on.
  if (Fake.onWait) Fake.onWait();
}

}  // namespace

namespace portal {

void PlatformStart(int argc, char** argv) { DosKeepArguments(argc, argv); }

void DosTellSysop(const std::string& text, bool) { Fake.toldSysop += text + "\n"; }

void DosEnd() {
  // Closed before the throw, so that the close is counted by the time the test catches DoorEnded.
  CommClose();
  throw DoorEnded{};
}

std::string DosDate() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", Fake.month, Fake.day, Fake.year);
  return buf;
}

std::string DosTime() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", Fake.seconds / 3600, Fake.seconds / 60 % 60, Fake.seconds % 60);
  return buf;
}

int16_t DosMinuteOfDay() { return static_cast<int16_t>(Fake.seconds / 60); }

int32_t SecondsNow() { return Fake.seconds; }

void DosPause(int seconds, bool keyCutsShort) {
  if (keyCutsShort && !Fake.keys.empty()) {
    // The waiting key is used up and no time passes, so pausedSeconds stays as it was. Otherwise
    // the full pause passes at once, without calling onWait.
    Fake.keys.pop_front();
    return;
  }
  Fake.pausedSeconds += seconds;
  Tick(seconds);
}

void ConAttach(bool) {}
bool ConAttached() { return Fake.console; }
bool ConShellAllowed() { return Fake.console && Fake.shellAllowed; }
std::string ConFailure() { return ""; }
bool ConOwnsFd(int) { return false; }
void ConFlush() { ConTakeBeep(); }

std::string ConReadKey() {
  if (Fake.keys.empty()) return "";
  std::string key = Fake.keys.front();
  Fake.keys.pop_front();
  return key;
}

void ConRunShell() { ++Fake.shells; }
void ConDetach() {}
int ConKeyFd() { return -1; }
short ConWaitEvents() { return 1; }  // POLLIN
void ConEmergencyRestore() {}

void CommOpen(int16_t port, int16_t& word, int16_t, bool fossil, const std::string&) {
  // Port 0 leaves the line unopened and word untouched; the sending, reading and carrier functions
  // below then do nothing and answer 0.
  if (port == 0) return;
  Fake.opened = true;
  Fake.openedPort = port;
  Fake.openedFossil = fossil;
  ++Fake.opens;
  // The line counts as opened even when usable is false; only the word tells the door that the
  // handed-over line did not answer.
  if (fossil) word = Fake.usable ? FossilSignature : 0;
}

void CommSend(const std::string& text) {
  if (!Fake.opened) return;
  if (!Fake.carrier) {
    // Text sent after the carrier is gone is dropped, and the raised event is its only trace. The
    // event stays raised until CommResetEvent.
    Fake.eventRaised = true;
    return;
  }
  Fake.sent += text;
}

void CommFlush() {}

int16_t CommCharReady() {
  if (!Fake.opened) return 0;
  if (!Fake.carrier) Fake.eventRaised = true;
  // Bytes typed before the carrier was lost are still reported and can still be read.
  return Fake.incoming.empty() ? 0 : 1;
}

int16_t CommReadChar() {
  // A 0 can also be a NUL the caller typed; CommCharReady tells the two apart.
  if (!Fake.opened || Fake.incoming.empty()) return 0;
  uint8_t c = Fake.incoming.front();
  Fake.incoming.pop_front();
  return c;
}

int16_t CommCarrierLost() {
  if (!Fake.opened) return 0;
  if (!Fake.carrier) Fake.eventRaised = true;
  return Fake.carrier ? 0 : 1;
}

void CommClose() {
  if (!Fake.opened) return;
  // Cleared so that a second close is not counted. The sent and unread bytes stay for the test to
  // look at.
  Fake.opened = false;
  ++Fake.closes;
}

int CommWaitFd() { return -1; }
bool CommInputBuffered() { return !Fake.incoming.empty(); }
bool CommInputDrained() { return false; }  // the scripted line may always have more before a wait
std::string CommFailure() {
  std::string failure;
  // The swap hands the text over and empties the member, so a failure is reported once.
  failure.swap(Fake.lineFailure);
  return failure;
}
bool CommOwnsFd(int) { return false; }
bool CommEventRaised() { return Fake.eventRaised; }
void CommRaiseEvent() { Fake.eventRaised = true; }
void CommResetEvent() { Fake.eventRaised = false; }
int CommEventFd() { return -1; }
void CommTakeEvent() {}
void CommEmergencyRestore() {}
void CommWatchOutput(bool (*callOver)()) { Fake.outputWatch = callOver; }

void WaitForInput(int32_t seconds) {
  ++Fake.waits;
  Fake.slept.push_back(seconds);
  // One second whatever was asked, so a door that sleeps 60 seconds at a time needs 60 waits to
  // pass a minute. The millisecond clock stands still here.
  Tick(1);
  if (Fake.onWait) Fake.onWait();
}

int64_t DosMilliseconds() { return Fake.milliseconds; }

void WaitForKeys(int32_t ms) { ShortWait(ms, Fake.waits); }

void WaitMilliseconds(int32_t ms) { ShortWait(ms, Fake.naps); }

void WaitForLine(int32_t ms) {
  ++Fake.lineWaits;
  // Only the millisecond clock moves: the time of day and pendingMs stay, and onLineWait is called
  // instead of onWait.
  Fake.milliseconds += ms;
  if (Fake.onLineWait) Fake.onLineWait();
}

// No monitor listens on the scripted machine.
std::string MonFailure() { return ""; }
bool MonJustAttached() { return false; }
void MonSetCaller(const std::string&, int) {}

// The set-up check's looks at the real machine; the unit tests do not check.
CommLineCheck CommLineOf(int16_t, bool) { return {"a fake line", ""}; }
// Answers from the same flag as ConAttached, so the two agree.
ConsoleCheck ConWouldAttach(bool) { return {Fake.console, "a fake console", ""}; }
MonitorCheck MonWouldListen() { return {"a fake socket", ""}; }

}  // namespace portal
