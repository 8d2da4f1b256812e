// USERINFO.DAT written back; the DOOR.SYS read beside it stays as it was.
#include "getsys/getsys.h"
#include "putsys/putsys.h"

namespace portal {

void PutUserInfo() {
  const SessionRecord& s = CallerSession;
  ErrorTrap trap(9923);
  auto n = [](size_t line, auto value) { return WrittenNumber(line, value); };
  // When the door itself ended the call, the BBS is asked to log the caller off.
  std::string logoff = s.CallerLoggedOff == 1 ? "Y" : s.LogoffText;
  std::vector<std::string> lines = {
      s.FullName, s.ConnectSpeed, s.UserInfoLine3, s.AnsiNgText, YesNo(s.ErrorCorrected), s.LogonStamp,
      s.UserInfoLine7, n(8, s.MinutesLeft), s.UserInfoLine9, n(10, s.UserInfoLine10), n(11, s.UserInfoLine11),
      s.UserInfoLine12, n(13, s.UserInfoLine13), s.UserInfoLine14, s.Alias, logoff, n(17, s.UserInfoLine17),
      n(18, s.UserInfoLine18), s.NewScanDate};
  WriteDropFile(lines, 19);
}

}  // namespace portal
