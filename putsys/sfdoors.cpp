// SFDOORS.DAT written back: the lines as read, with the security level and
// the minutes left as the door leaves them.
#include "getsys/getsys.h"
#include "putsys/putsys.h"

namespace portal {

// Lays the session out as SFDOORS.DAT's 32 lines in file order and passes them to WriteDropFile,
// with a 33rd only when TrailingLineText is not empty.
void PutSfDoors() {
  const SessionRecord& s = CallerSession;
  ErrorTrap trap(9922);
  auto n = [](size_t line, auto value) { return WrittenNumber(line, value); };
  // A line's place in this list is its line number, and each number given to n must match it, so
  // adding or removing an entry shifts all those after it.
  std::vector<std::string> lines = {
      n(1, s.UserRecord), s.FullName, s.Password, s.FirstName, s.ConnectSpeed == "LOCAL" ? "0" : s.ConnectSpeed,
      n(6, s.CommPort), n(7, s.MinutesLeft), n(8, s.SfDoorsLine8), s.SfDoorsLine9, s.AnsiFlagText,
      n(11, s.SecurityLevel), n(12, s.Uploads), n(13, s.Downloads), n(14, s.SfDoorsLine14), n(15, s.LogonSeconds),
      n(16, s.SfDoorsLine16), s.SfDoorsLine17, s.SfDoorsLine18, s.SfDoorsLine19, s.SfDoorsLine20,
      TrueFalse(s.ErrorCorrected), s.SfDoorsLine22, s.SfDoorsLine23, n(24, s.NodeNumber), n(25, s.SfDoorsLine25),
      n(26, s.FilesToday), n(27, s.MaxDailyDownloadK), n(28, s.DailyDownloadK), n(29, s.UploadK),
      n(30, s.DownloadK), s.HomePhone, s.City, s.TrailingLineText};
  WriteDropFile(lines, s.TrailingLineText.empty() ? 32 : 33);
}

}  // namespace portal
