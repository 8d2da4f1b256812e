// The press-Enter line on the caller's last text row.
#include "display/display.h"
#include "portal/session.h"

namespace portal {

void PressEnter() {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(9904);
  if (s.CursorRow == 23) NewLine(1);
  bool ansi = s.AnsiMode == -1;
  // Taken after the line break above, so a call that starts on row 23 keeps the position that
  // break left.
  int16_t keptRow = s.CursorRow, keptCol = s.CursorCol;
  if (ansi) {
    ClrEol(23, 1, 0);
    Display(" Press (%}ENTER}) to Continue ", 12, 0, 0, 0, 23, 1, 0, 1, 0, 1);
  } else {
    if (s.CursorRow < 23) NewLine(1);
    Display(std::string(27, ' ') + " Press (ENTER) to Continue ", 15, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  }
  // Must come right before the input: a line break on row 23 could scroll the text away from the
  // kept row.
  s.SkipNewline = 1;
  GetInput(80, 0, 0, 0, 0, "", 11, 0, 0, 0, 0);
  if (ansi) {
    ClrEol(23, 1, 0);
    s.CursorRow = keptRow;
    s.CursorCol = keptCol;
  }
}

}  // namespace portal
