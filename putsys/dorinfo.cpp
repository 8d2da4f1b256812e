// DORINFOx.DEF written back: the lines as read, with the security level and
// the minutes left as the door leaves them.
#include "getsys/getsys.h"
#include "putsys/putsys.h"

namespace portal {

void PutDorInfo() {
  const SessionRecord& s = CallerSession;
  ErrorTrap trap(9920);
  std::vector<std::string> lines = {s.DropBbsName,
                                    s.DropSysopFirst,
                                    s.DropSysopLast,
                                    s.ConnectSpeed == "LOCAL" ? "COM0" : s.ComPortText,
                                    s.BaudLine,
                                    s.RecordLockingText,
                                    s.FirstName,
                                    s.LastName,
                                    s.City,
                                    s.GraphicsText,
                                    WrittenNumber(11, s.SecurityLevel),
                                    WrittenNumber(12, s.MinutesLeft),
                                    s.TrailingLineText};
  WriteDropFile(lines, s.TrailingLineText.empty() ? 12 : 13);
}

}  // namespace portal
