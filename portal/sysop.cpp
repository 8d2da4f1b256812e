// The sysop's keys while the door waits for the caller: time and level,
// the status flags, the local screen, the shell and the chat.
#include "display/display.h"
#include "platform/platform.h"
#include "portal/session.h"

namespace portal {

namespace {

constexpr uint8_t kWhiteOnBlack = 0x07;

// What the sysop's excursion took over, given back afterwards.
struct Interrupted {
  ScreenBuffer screen;
  int16_t row, col;
  std::string input;
};

Interrupted Keep() {
  Interrupted kept{{}, CallerSession.CursorRow, CallerSession.CursorCol, CallerSession.InputLine};
  ScrSave(kept.screen, 0, 1);
  return kept;
}

void GiveBack(const Interrupted& kept) {
  SessionRecord& s = CallerSession;
  PressEnter();
  ScrRestore(kept.screen);
  s.CursorRow = kept.row;
  s.CursorCol = kept.col;
  Display("", 15, 0, 0, 0, s.CursorRow, s.CursorCol, 0, 0, 0, 0);
  s.InputLine = kept.input;
}

void ClearWholeLocalScreen() {
  ConSetRegion(1, 25);
  ConSetAttr(kWhiteOnBlack);
  ConClearRegion();
}

// Only on a terminal the sysop chose, or had for a local call: anything
// else might be the caller's.
void Shell() {
  SessionRecord& s = CallerSession;
  if (!ConShellAllowed()) return ConBeep();
  Interrupted kept = Keep();
  NewLine(1);
  Display("Sysop has exited to DOS ...", 12, 0, 0, 0, 0, 0, 1, 0, 0, 0);
  NewLine(1);
  ClearWholeLocalScreen();
  ConRunShell();
  ClearWholeLocalScreen();
  s.LastKeyTime = SecondsNow();  // the time in the shell is not the caller's
  ClrScr(0);
  NewLine(2);
  Display("I'm back. Thanks for waiting!", 11, 0, 0, 0, 0, 0, 1, 1, 0, 0);
  GiveBack(kept);
}

void ToggleLocalScreen() {
  SessionRecord& s = CallerSession;
  if (s.LocalDisplay != 0) {
    s.LocalDisplay = false;
    ClearWholeLocalScreen();
    ConShowCursor(false);
    ConLocate(1, 1);
    return;
  }
  s.LocalDisplay = true;
  ConPutText(24, 1, std::string(80, ' '), 0x70);
  ConPutText(25, 1, std::string(80, ' '), 0x70);
  ConSetAttr(kWhiteOnBlack);
  ConSetRegion(1, 23);
  ConShowCursor(true);
  ConLocate(1, 1);
  StatusLine();
}

[[gnu::cold]] void Chat() {
  SessionRecord& s = CallerSession;
  MinusFlag localDisplay = s.LocalDisplay;
  s.LocalDisplay = true;  // the sysop sees the chat even with the screen off
  Interrupted kept = Keep();
  ClrScr(0);
  Display("Sysop CHAT active at " + ClockHhmm(), 15, 0, 0, 0, 0, 0, 1, 0, 0, 0);
  int16_t startMinute = DosMinuteOfDay();
  s.ChatActive = 1;
  s.CursorRow = 3;
  s.CursorCol = 1;
  while (s.InputLine != s.EscChar) {
    ConLocate(s.CursorRow, s.CursorCol);
    GetInput(0, 0, 10, 0, 1, "", 11, 0, 0, 0, 1);
  }
  s.InputLine.clear();
  NewLine(2);
  Display("Sysop CHAT ended at " + ClockHhmm(), 15, 0, 0, 0, 0, 0, 1, 0, 0, 0);
  int minutes = DosMinuteOfDay() - startMinute;
  if (minutes < 0) minutes += 1440;  // the chat went past midnight
  s.TimeAdjust = static_cast<int16_t>(s.TimeAdjust - minutes);
  StatusLine();
  s.ChatActive = 0;
  s.LocalDisplay = localDisplay;
  if (s.LocalDisplay == 0) ClearWholeLocalScreen();
  GiveBack(kept);
}

void ToggleSysopFlag(const char* flag) {
  SessionRecord& s = CallerSession;
  if (s.DropType == 1 || s.DropType == 2) s.SysopFlag = s.SysopFlag == flag ? " " : flag;
  if (s.LocalDisplay != 0) StatusLine();
}

void ShowToggle(MinusFlag& flag) {
  ToggleFlag(flag);
  CallerSession.StatusPage = 0;
  StatusKeys();
}

// Held at the ends of the field, however often the key is pressed.
template <typename Field>
void Nudge(Field& field, int by) {
  field = HeldTo<Field>(static_cast<int64_t>(field) + by);
  StatusLine();
}

void AdjustTime(int minutes) { Nudge(CallerSession.TimeAdjust, minutes); }

void AdjustLevel(int by) { Nudge(CallerSession.SecurityLevel, by); }

}  // namespace

[[gnu::cold]] SysopKeyResult SysopKey(const std::string& key) {
  SessionRecord& s = CallerSession;
  bool arrows = s.ArrowKeys == 1;
  auto finish = [](const char* result) { return SysopKeyResult{SysopKeyResult::kFinish, result}; };
  switch (KeyCode(key)) {
    case 0x4800: if (arrows) return finish("UP"); AdjustTime(-5); break;
    case 0x5000: if (arrows) return finish("DOWN"); AdjustTime(5); break;
    case 0x4B00: if (arrows) return finish("LEFT"); AdjustLevel(-1); break;
    case 0x4D00: if (arrows) return finish("RIGHT"); AdjustLevel(1); break;
    case 0x4900: if (arrows) AdjustTime(-5); break;
    case 0x5100: if (arrows) AdjustTime(5); break;
    case 0x5200: if (arrows) AdjustLevel(1); break;
    case 0x5300: if (arrows) AdjustLevel(-1); break;
    case 27:
      if (s.ChatActive == 1) return {SysopKeyResult::kReturn, s.EscChar};
      break;
    case 0x4700: StatusKeys(); break;
    case 0x3D00: ShowToggle(s.PrinterOn); break;
    case 0x3E00: ShowToggle(s.PageBell); break;
    case 0x3F00: Shell(); break;
    case 0x4100: ShowToggle(s.CallerAlarm); break;
    case 0x4200:
      s.CallerLoggedOff = true;
      EndDoor("Y");
    case 0x4300: ToggleLocalScreen(); break;
    case 0x4400: if (s.ChatActive == 0) Chat(); break;
    case 0x2D00: ToggleSysopFlag("X"); break;
    case 0x3100: ToggleSysopFlag("N"); break;
    default: break;
  }
  return {};
}

}  // namespace portal
