// Clearing from a position to the end of its line, on both screens.
#include "display/display.h"
#include "platform/platform.h"
#include "portal/session.h"

namespace portal {

void ClrEol(int16_t row, int16_t col, int16_t back) {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(9102);
  if (row < 1 || row > 23 || col < 1 || col > 80) return;
  trap.Step(9104);
  std::string fore, background;
  AnsiColor(15, back, fore, background);
  std::string clear = fore + background + s.EscChar + "[0K";
  trap.Step(9111);
  // No line end locally: on the last text row it would scroll the local
  // screen away from what the caller sees.
  if (s.LocalDisplay != 0) {
    ConLocate(row, col);
    ConWrite(clear);
  }
  trap.Step(9112);
  if (s.LocalOnly == 0) {
    trap.Step(9116);
    Display("", 0, 0, 0, 0, row, col, 0, 0, 0, 0);
    trap.Step(9117);
    CommSend(clear);
    CarrierSafePoint();
  }
  trap.Step(9130);
  Display("", 0, 0, 0, 0, s.CursorRow, s.CursorCol, 0, 0, 0, 0);
  trap.Step(9131);
  ConLocate(s.CursorRow, s.CursorCol);
}

}  // namespace portal
