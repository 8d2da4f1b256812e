// TRIBBS.SYS written back: the 18 lines with the level, the minutes left and
// the flags as the door leaves them, and "0" for a local speed.
#include "getsys/getsys.h"
#include "putsys/putsys.h"

namespace portal {

namespace {

std::string SpeedBack(const std::string& speed) { return speed == "LOCAL" ? "0" : speed; }

}  // namespace

void PutTriBbs() {
  const SessionRecord& s = CallerSession;
  ErrorTrap trap(9950);
  auto n = [](size_t line, auto value) { return WrittenNumber(line, value); };
  WriteDropFile({n(1, s.UserRecord), s.FullName, s.Password, n(4, s.SecurityLevel), s.ExpertText,
                 YesNo(s.AnsiMode == -1), n(7, s.MinutesLeft), s.HomePhone, s.City, s.BirthDate, n(11, s.NodeNumber),
                 n(12, s.CommPort), SpeedBack(s.ConnectSpeed), SpeedBack(s.PortSpeed), s.TriBbsLine15,
                 YesNo(s.ErrorCorrected), s.DropBbsName, s.SysopFullName},
                18);
}

}  // namespace portal
