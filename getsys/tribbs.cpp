// TRIBBS.SYS: 18 lines, most of them taken exactly as the BBS wrote them.
#include "getsys/getsys.h"

namespace portal {

namespace {

// The sysop's name from line 18; a name of one word leaves first and last alone.
void TakeSysopName(const std::string& name) {
  SessionRecord& s = CallerSession;
  s.SysopFullName = name;
  size_t space = name.find(' ');
  if (space == std::string::npos) return;
  s.SysopFirstName = name.substr(0, space);
  s.SysopLastName = name.substr(space + 1);
}

}  // namespace

void GetTriBbs() {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(73);
  const DropLines file = ReadDropFile(10, 73, 18, {2, 7}, true);
  auto raw = [&](size_t n) -> const std::string& { return file.Text(n); };

  s.UserRecord = file.Number(1);
  s.FullName = raw(2);
  if (s.FullName.find(' ') != std::string::npos) s.FirstName = s.FullName.substr(0, s.FullName.find(' '));
  s.Password = raw(3);
  s.SecurityLevel = file.Number32(4);
  s.ExpertText = Trim(raw(5));
  s.AnsiMode = YesFlag(Trim(raw(6)));
  s.StartMinutesLeft = file.Number(7);
  s.HomePhone = raw(8);
  s.City = raw(9);
  s.BirthDate = raw(10);
  s.NodeNumber = file.Number(11);
  s.CommPort = file.Number(12);
  // A local call gives its speeds as a bare "0"; "0 " is not one.
  s.ConnectSpeed = raw(13) == "0" ? "LOCAL" : raw(13);
  s.PortSpeed = raw(14) == "0" ? s.ConnectSpeed : raw(14);
  s.TriBbsLine15 = raw(15);
  s.ErrorCorrected = YesFlag(Trim(raw(16)));
  s.DropBbsName = raw(17);
  TakeSysopName(Trim(raw(18)));
  SetUnsaidCallerFields("01-01-80");
}

}  // namespace portal
