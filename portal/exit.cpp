// The one normal way out: goodbye, the drop file written back, the line released.

#include "display/display.h"
#include "platform/platform.h"
#include "portal/session.h"
#include "putsys/putsys.h"

namespace portal {

namespace {

// Blanks that centre a text of this length for a caller without ANSI.
std::string Padding(size_t length) {
  double l = static_cast<double>(std::min<size_t>(length, 78));
  return std::string(static_cast<size_t>(RoundHalfEven((80 - l) / 2)), ' ');
}

void SayGoodbye() {
  const SessionRecord& s = CallerSession;
  std::string bbs = CallerFromFile(Trim(s.BbsName));
  std::string thanks = "Thank you for using ^" + s.DoorName + "^";
  std::string reload = "Please wait while |" + bbs + "| reloads.";
  bool ansi = s.AnsiMode != 0;
  NewLine(1);
  if (ansi) Display(thanks, 14, 0, 0, 0, 0, 0, 1, 1, 0, 1);
  else Display(Padding(20 + s.DoorName.size()) + thanks, 14, 0, 0, 0, 0, 0, 1, 0, 0, 1);
  NewLine(1);
  if (ansi) Display(reload, 11, 0, 0, 0, 0, 0, 0, 1, 0, 1);
  else Display(Padding(27 + CallerChars(bbs)) + reload, 11, 0, 0, 0, 0, 0, 0, 0, 0, 1);
  Display(" ", 15, 0, 0, 0, 0, 0, 1, 0, 0, 0);
}

}  // namespace

[[gnu::cold]] void EndDoor(const std::string& mode) {
  ErrorTrap trap(9905);
  if (TailSaysLocal()) {
    ConWrite("\r\nReturning you to DOS\r\n");
  } else {
    if (UpperCase(mode) == "Y") SayGoodbye();
    CountMinutes();  // the last refresh may be up to half a minute old
    PutSys();
  }
  if (CallerSession.LocalOnly == 0) CommClose();
  DosEnd();
}

}  // namespace portal
