// The watch: a caller who hangs up, stops typing or runs out of time is
// handed back to the BBS with the drop file written.
#include <algorithm>

#include "display/display.h"
#include "platform/platform.h"
#include "portal/session.h"

namespace portal {

namespace {

bool carrierEventArmed = false;

// Seconds of the clock from start to now, midnight passed or not.
int32_t Elapsed(int32_t start, int32_t now) {
  int32_t elapsed = now - start;
  return elapsed < 0 ? elapsed + 86400 : elapsed;
}

// Seconds since the caller's last key, midnight passed or not; the limit
// made good on the way.
int32_t SecondsIdle(int32_t& lastKeyTime) {
  SessionRecord& s = CallerSession;
  if (lastKeyTime < 1) lastKeyTime = SecondsNow();
  int32_t idle = Elapsed(lastKeyTime, SecondsNow());
  if (s.IdleLimit < 60) s.IdleLimit = 300;
  return idle;
}

// Asked by the line while a write waits for a caller who reads nothing: the
// inactivity time-out and the time limit hold there too. It only counts;
// the line then gives up and the event ends the call.
bool CallIsOver() {
  CountMinutes();
  return SecondsIdle(CallerSession.LastKeyTime) > CallerSession.IdleLimit || CallerSession.MinutesLeft <= 1;
}

// The port closed and opened again while the caller is idle, as start-up opens it.
void RefreshPort() {
  ArmCarrierEvent(false);
  CommClose();
  DosPause(2, false);
  OpenPort();
  if (CommCarrierLost() != 0) OnCarrierLost();
  ArmCarrierEvent(true);
  CallerSession.LocalOnly = false;
}

}  // namespace

void ArmCarrierEvent(bool armed) {
  carrierEventArmed = armed;
  if (armed) CommWatchOutput(CallIsOver);
}

// Raised by a hang-up or by the BBS's signal; a local call has no carrier to
// lose, so there the signal ends the door directly.
void CarrierSafePoint() {
  if (!CommEventRaised()) return;
  if (carrierEventArmed) OnCarrierLost();
  if (CallerSession.LocalOnly == 1) {
    carrierEventArmed = false;
    EndDoor("N");
  }
}

void OnCarrierLost() {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(9901);
  carrierEventArmed = false;  // the handler runs once; further signals wait
  s.CallerLoggedOff = true;
  if (s.LocalDisplay == -1) {
    ClrScr(0);
    ConLocate(10, 20);
    ConSetAttr(12);
    ConWrite("Carrier lost ...");
    ConSetAttr(11);
    ConWrite(" Loading " + LocalFromFile(s.BbsName) + "\r\n");
  }
  EndDoor("N");
}

bool InPortRefreshWindow(int32_t idle) { return (idle >= 50 && idle <= 55) || (idle >= 110 && idle <= 115); }

void CheckTime(int32_t& lastKeyTime) {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(9908);
  int32_t idle = SecondsIdle(lastKeyTime);
  if (idle > s.IdleLimit) {
    NewLine(2);
    std::string whole = " " + std::to_string(s.IdleLimit / 60);
    std::string fraction = std::to_string((s.IdleLimit % 60) * 100 / 60);
    Display("Keyboard timeout after" + whole + "." + fraction + " minutes . . .", 12, 0, 0, 1, 0, 0, 1, 1, 0, 0);
    DosPause(3, false);
    s.CallerLoggedOff = true;
    EndDoor("Y");
  }
  if (s.MinutesLeft <= 1) {
    NewLine(1);
    Display("Sorry, but your time has expired!", 12, 0, 0, 1, 0, 0, 1, 1, 0, 0);
    s.CallerLoggedOff = true;
    EndDoor("Y");
  }
  ConLocate(s.CursorRow, s.CursorCol);
  if (InPortRefreshWindow(idle) && (s.LocalOnly == 0 || s.ConnectSpeed != "LOCAL")) RefreshPort();
}

int32_t SecondsSince(int32_t start) { return Elapsed(start, SecondsNow()); }

void WatchPass() {
  SessionRecord& s = CallerSession;
  CountMinutes();  // the time limit counts from the minutes as they are now
  CheckTime(s.LastKeyTime);
  // By the time passed, not on a clock second that a late pass would miss;
  // without a console there is nothing to show, until a monitor comes.
  if (MonJustAttached() || (ConAttached() && SecondsSince(s.LastStatusTime) >= 30)) StatusLine();
  CarrierSafePoint();
}

void WatchEvents() {
  if (MonJustAttached()) StatusLine();
  CarrierSafePoint();
}

// How long the door may sleep before the next thing falls due: the idle
// time-out, the port refresh windows, the minute the caller's time runs out,
// the status line of a shown console, the input's own time-out. Awake for
// nothing else, an idle door costs next to nothing.
int32_t SecondsToSleep(int32_t startTime, int32_t limit) {
  const SessionRecord& s = CallerSession;
  int32_t now = SecondsNow();
  int32_t idle = Elapsed(s.LastKeyTime, now);
  int32_t wait = s.IdleLimit + 1 - idle;
  if (s.LocalOnly == 0 || s.ConnectSpeed != "LOCAL") {
    if (InPortRefreshWindow(idle)) wait = 1;  // a refresh falls due at every second of its window
    else if (idle < 50) wait = std::min(wait, 50 - idle);
    else if (idle < 110) wait = std::min(wait, 110 - idle);
  }
  int32_t expiryMinute = s.StartMinute + s.StartMinutesLeft - s.TimeAdjust - 1;
  wait = std::min(wait, (expiryMinute - s.NowMinute) * 60 - now % 60);
  if (ConAttached()) wait = std::min(wait, 30 - SecondsSince(s.LastStatusTime));
  if (limit != 0) wait = std::min(wait, limit + 1 - SecondsSince(startTime));
  return std::max(wait, 1);
}

}  // namespace portal
