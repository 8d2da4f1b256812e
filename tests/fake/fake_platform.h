// A scripted machine for unit tests: the clock, the sysop's keys, the caller's
// line, the shell and the way out are under the test's control. Files and the
// screen model are the real ones.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// Thrown by DosEnd, so that a test sees the door end and can look around.
struct DoorEnded {};

struct FakeMachine {
  // The clock: seconds since midnight of the fake day, and its date.
  int32_t seconds = 12 * 3600;
  int year = 2026, month = 12, day = 22;

  // The caller's line.
  bool opened = false;        // CommOpen was called with a port
  int16_t openedPort = 0;
  bool openedFossil = false;
  int opens = 0, closes = 0;  // how often the line was opened and closed
  bool usable = true;         // the handed-over line answers 0x1954
  bool carrier = true;
  std::string lineFailure;        // what CommFailure reports once after an open
  std::string sent;               // every byte the door sent to the caller
  std::deque<uint8_t> incoming;   // bytes the caller has typed, not yet read
  bool eventRaised = false;
  bool (*outputWatch)() = nullptr;  // what the framework installed to be asked while a write waits

  // The sysop's keyboard and terminal.
  bool console = true;           // a terminal is attached
  bool shellAllowed = true;      // it was named, or came with a local call
  std::deque<std::string> keys;  // key texts, one per poll
  int shells = 0;
  std::string toldSysop;         // what went to standard error
  int pausedSeconds = 0;

  // The millisecond clock of short waits for the caller, and how often one was waited.
  int64_t milliseconds = 0;
  int lineWaits = 0;
  std::function<void()> onLineWait;  // called on every short wait for the caller alone
  int naps = 0;            // waits that leave the caller's line alone (WaitMilliseconds)
  int32_t pendingMs = 0;   // short waits not yet a whole second of the day's clock

  // Called on every wait for input, after the clock has moved one second on
  // (whatever the door asked for: slept has the seconds it asked to sleep).
  std::function<void()> onWait;
  int waits = 0;
  std::vector<int32_t> slept;

  void Reset();
  void SetTime(int hour, int minute, int second);
  void Type(const std::string& bytes);    // the caller types
  void Press(const std::string& key);     // the sysop presses a key
  std::string TakeSent();                 // what was sent since the last call
};

extern FakeMachine Fake;

// Key texts of the PC keyboard, as the console gives them.
std::string ScanKey(int scan);
