// SFDOORS.DAT: flags as TRUE and FALSE, a speed of 0 for a local caller and
// the log-on time in seconds after midnight.
#include "getsys/getsys.h"
#include "platform/platform.h"

namespace portal {

namespace {

std::string TodayMmDdYy() {
  std::string date = DosDate();
  return date.substr(0, 6) + date.substr(8, 2);
}

// Unpadded: 36060 seconds is 10:1.
std::string HoursAndMinutes(int32_t seconds) {
  return std::to_string(seconds / 3600) + ":" + std::to_string(seconds % 3600 / 60);
}

}  // namespace

void GetSfDoors() {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(120);
  const DropLines file = ReadDropFile(7, 120, 33, {2, 7});
  SetUnsaidCallerFields(TodayMmDdYy());

  s.UserRecord = file.Number(1);
  s.FullName = file.Text(2);
  s.Password = file.Text(3);
  s.FirstName = file.Text(4);
  // Unrounded, so that a speed of 0.4 is still a speed.
  s.ConnectSpeed = DropLineValue(file.Text(5)) == 0 ? "LOCAL" : file.Text(5);
  s.CommPort = file.Number(6);
  s.StartMinutesLeft = file.Number(7);
  s.SfDoorsLine8 = file.Number32(8);
  s.SfDoorsLine9 = file.Text(9);
  s.AnsiFlagText = file.Text(10);
  if (TrueFlag(s.AnsiFlagText)) s.AnsiMode = s.ColorMode = true;
  s.SecurityLevel = file.Number32(11);
  s.Uploads = file.Number32(12);
  s.Downloads = file.Number32(13);
  s.SfDoorsLine14 = file.Number(14);
  s.LogonSeconds = file.Number32(15);
  s.LogonTime = HoursAndMinutes(s.LogonSeconds);  // LogonMinute stays the clock's
  s.SfDoorsLine16 = file.Number32(16);
  s.SfDoorsLine17 = file.Text(17);
  s.SfDoorsLine18 = file.Text(18);
  s.SfDoorsLine19 = file.Text(19);
  s.SfDoorsLine20 = file.Text(20);
  if (TrueFlag(file.Text(21))) s.ErrorCorrected = -1;
  s.SfDoorsLine22 = file.Text(22);
  s.SfDoorsLine23 = file.Text(23);
  s.NodeNumber = file.Number(24);
  s.SfDoorsLine25 = file.Number32(25);
  s.FilesToday = file.Number32(26);
  s.MaxDailyDownloadK = file.Number32(27);
  s.DailyDownloadK = file.Number32(28);
  s.UploadK = file.Number32(29);
  s.DownloadK = file.Number32(30);
  s.HomePhone = file.Text(31);
  s.City = file.Text(32);
  if (!file.Text(33).empty()) s.TrailingLineText = file.Text(33);
}

}  // namespace portal
