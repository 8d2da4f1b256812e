// USERINFO.DAT: 19 lines read over the DOOR.SYS beside it; where both
// carry a field, this file's value is the one kept.
#include "getsys/getsys.h"

namespace portal {

void GetUserInfo() {
  ErrorTrap trap(75);
  const DropLines file = ReadDropFile(8, 75, 19, {1, 8});
  SessionRecord& s = CallerSession;

  s.FullName = file.Text(1);
  s.ConnectSpeed = file.Text(2);
  s.UserInfoLine3 = file.Text(3);
  s.AnsiNgText = file.Text(4);
  s.ErrorCorrected = YesFlag(file.Text(5));
  SetLogonStamp(file.Text(6));
  s.UserInfoLine7 = file.Text(7);
  s.StartMinutesLeft = file.Number(8);
  s.UserInfoLine9 = file.Text(9);
  s.UserInfoLine10 = file.Number(10);
  s.UserInfoLine11 = file.Number(11);
  s.UserInfoLine12 = file.Text(12);
  s.UserInfoLine13 = file.Number(13);
  s.UserInfoLine14 = file.Text(14);
  s.Alias = file.Text(15);
  s.LogoffText = file.Text(16);
  s.UserInfoLine17 = file.Number32(17);
  s.UserInfoLine18 = file.Number32(18);
  s.NewScanDate = file.Text(19);
}

}  // namespace portal
