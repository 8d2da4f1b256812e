// The sysop status line on local rows 24 and 25: the caller page, the
// key-help page, and the minute bookkeeping that the time watch works from.
#include <cstdlib>

#include "display/display.h"
#include "platform/platform.h"
#include "portal/session.h"

namespace portal {

namespace {

constexpr uint8_t kBar = 0x70;        // black on light grey
constexpr uint8_t kNode = 0x4E;       // yellow on red
constexpr uint8_t kSysopFlag = 0xF0;  // blinking black on light grey
// Codes below 32 that CP437 draws as arrows. They are plain chars, so the key texts begin with a
// std::string: the + then appends a character instead of doing arithmetic.
const char kUp = 24, kDown = 25, kRight = 26, kLeft = 27;

void BlankBar() {
  ConPutText(24, 1, std::string(80, ' '), kBar);
  ConPutText(25, 1, std::string(80, ' '), kBar);
}

// The node number in its colours from column 1; returns the next free column.
int PutNode() {
  // A number below 10 is padded to two cells, so node 7 and node 12 both return column 3, while
  // node 123 returns 4.
  std::string node = std::to_string(CallerSession.NodeNumber);
  if (CallerSession.NodeNumber < 10) node += ' ';
  ConPutText(24, 1, node, kNode);
  return 1 + static_cast<int>(node.size());
}

// Right-aligned to end in column 73.
void PutMinutes(int row, int16_t minutes) {
  // Four digits start one column further left so that the last digit stays in column 73: 45 fills
  // 71 to 73 as " 45", 1200 fills 70 to 73.
  if (minutes > 999) ConPutText(row, 70, NumberUsing(minutes, 4, false), kBar);
  else ConPutText(row, 71, NumberUsing(minutes, 3, false), kBar);
}

// The width follows the size of the number: 5 gives " 5 ", 42 gives "42", 1234 gives "1,234" and
// 12345 gives "12,345".
std::string TimesOnText(int16_t n) {
  if (n > 9999) return NumberUsing(n, 6, true);
  if (n > 999) return NumberUsing(n, 5, true);
  if (n > 99) return NumberUsing(n, 3, false);
  if (n > 9) return NumberUsing(n, 2, false);
  return (n >= 0 ? " " : "") + std::to_string(n) + " ";
}

// Both pages end here: the region goes back to rows 1 to 23, so that scrolling text leaves the bar
// alone, and the cursor returns to the tracked position where the next text belongs.
void LeaveBar() {
  ConSetRegion(1, 23);
  ConSetAttr(0x0F);
  ConLocate(CallerSession.CursorRow, CallerSession.CursorCol);
  ConShowCursor(true);
}

void DrawCallerPage() {
  SessionRecord& s = CallerSession;
  ConShowCursor(false);
  ConSetRegion(1, 25);
  // Set here as well as in StatusKeys, because a StatusLine call from elsewhere can replace the
  // key page; the next StatusKeys call then opens the key page again.
  s.StatusPage = 0;
  BlankBar();
  int col = PutNode();
  bool corrected = s.LocalOnly == 0 && s.ErrorCorrected != 0;
  std::string who = "(" + s.ConnectSpeed + (corrected ? "E" : "") + ") " + LocalFromFile(s.FullName);
  ConPutText(24, col, who, kBar);
  int nextFree = col + static_cast<int>(who.size());
  std::string title = s.DoorName + s.DoorVersion;
  int length = static_cast<int>(title.size());
  // Integer division truncates towards zero, so the negative case is rounded by hand: a length of
  // 82 gives -2, not -1.
  int titleCol = length <= 79 ? (79 - length) / 2 : -((length - 79 + 1) / 2);  // rounded down
  // A long caller name pushes the title right: a 20-character title belongs at column 29, but with
  // nextFree at 35 it goes to 37.
  if (nextFree > titleCol) titleCol = nextFree + 2;
  ConPutText(24, titleCol, title, kBar);
  PutMinutes(24, s.MinutesUsed);
  if (s.DropType == 1 || s.DropType == 2) ConPutText(24, 74, s.SysopFlag, kSysopFlag);
  ConPutText(24, 75, s.LogonTime, kBar);

  ConPutText(25, 1, s.AnsiMode != 0 ? "G" : "A", kBar);
  ConPutText(25, 3, "(" + s.LastCallDate + ")  ", kBar);
  ConPutText(25, 15, "Sec(0)=" + std::to_string(s.SecurityLevel), kBar);
  ConPutText(25, 27,
             "Times On=" + TimesOnText(s.TimesOn) + "  Up:Dn=" + std::to_string(s.Uploads) + ":" +
                 std::to_string(s.Downloads),
             kBar);
  ConPutText(25, 60, "HOME=Help", kBar);
  PutMinutes(25, s.MinutesLeft);
  ConPutText(25, 75, DosTime().substr(0, 5), kBar);
  LeaveBar();
}

[[gnu::cold]] void DrawKeyPage() {
  SessionRecord& s = CallerSession;
  ConSetRegion(1, 25);
  ConLocate(24, 1);
  ConShowCursor(false);
  BlankBar();
  int col = PutNode();
  std::string keys;
  if (s.DropType == 1 || s.DropType == 2) {
    keys = std::string("ALT-N = NEXT   ALT-X = DOS    ") + kUp + " = Time+   " + kDown + " = Time-   " + kRight +
           " = Level+   " + kLeft + " = Level-";
  } else {
    keys = std::string(" ") + kUp + " = Add Time     " + kDown + " = Subtract Time     " + kRight +
           " = Add Level     " + kLeft + " = Subtract Level ";
  }
  ConPutText(24, col, keys, kBar);
  ConPutText(25, 1, "  F3=Print[ ]  F4=Page[ ]  F5=Shell  F7=Alarm[ ]  F8=Dump  F9=Display  F10=Chat", kBar);
  // Only -1 counts as on; any other value shows N.
  auto mark = [](MinusFlag flag) { return flag == -1 ? "Y" : "N"; };
  // Columns 12, 24 and 47 are the blanks inside the brackets of the text above, so a change to its
  // wording moves them.
  ConPutText(25, 12, mark(s.PrinterOn), kBar);
  ConPutText(25, 24, mark(s.PageBell), kBar);
  ConPutText(25, 47, mark(s.CallerAlarm), kBar);
  LeaveBar();
}

}  // namespace

std::string NumberUsing(int32_t value, int width, bool thousands) {
  std::string digits = std::to_string(std::labs(value));
  // Commas go in from the right, so an insertion does not shift the places still to come: 1234567
  // becomes 1234,567 and then 1,234,567. The sign is added afterwards and is never counted as a
  // digit.
  if (thousands)
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  if (value < 0) digits = "-" + digits;
  // A value too wide for its field is not cut but marked and longer than width: 12345 in width 4
  // gives "%12345".
  if (static_cast<int>(digits.size()) > width) return "%" + digits;
  return std::string(static_cast<size_t>(width) - digits.size(), ' ') + digits;
}

void CountMinutes() {
  SessionRecord& s = CallerSession;
  s.NowMinute = DosMinuteOfDay();
  // Past midnight the clock is below the start, so a day is added: start 1430 and clock 10 give
  // 1450, which is 20 door minutes.
  if (s.NowMinute < s.StartMinute) s.NowMinute = static_cast<int16_t>(s.NowMinute + 1440);
  s.DoorMinutes = static_cast<int16_t>(s.NowMinute - s.StartMinute);
  int used = s.NowMinute - s.LogonMinute;
  // Covers a logon before midnight with a door started after it: logon 1430 and now 20 give -1410,
  // then 30.
  if (used < 0) used += 1440;
  s.MinutesUsed = HeldTo<int16_t>(used);  // a drop file's extreme minutes must not wrap round into plenty
  int left = s.StartMinutesLeft - s.TimeAdjust - s.DoorMinutes;
  int16_t before = s.MinutesLeft;
  s.MinutesLeft = left < 1 ? 0 : HeldTo<int16_t>(left);
  // What a sysop's monitor lists, told once a minute, not at every pass.
  static bool told = false;
  // The first pass reports even when the minutes have not changed.
  if (!told || s.MinutesLeft != before) MonSetCaller(LocalFromFile(s.FullName), s.MinutesLeft);
  told = true;
}

void StatusLine() {
  ErrorTrap trap(22222);
  CountMinutes();
  CallerSession.LastStatusTime = SecondsNow();
  trap.Step(22223);
  // Nobody sees the status line without a console or a monitor; a monitor
  // that attaches gets it drawn then.
  if (CallerSession.LocalDisplay != 0 && ConAttached()) DrawCallerPage();
}

// Toggles between the two pages. The page number changes even with the local display off; going
// back through StatusLine recounts the minutes before drawing.
void StatusKeys() {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(11111);
  if (s.StatusPage == 0) {
    s.StatusPage = 1;
    if (s.LocalDisplay != 0) DrawKeyPage();
  } else if (s.StatusPage == 1) {
    s.StatusPage = 0;
    if (s.LocalDisplay != 0) StatusLine();
  }
}

}  // namespace portal
