// CALLINFO.BBS written back: all 36 lines, with the speed as its code and
// the minutes and security level as the door leaves them.
#include "getsys/getsys.h"
#include "putsys/putsys.h"

namespace portal {

namespace {

// A speed the BBS wrote as text instead of a code goes back as it wrote it.
std::string SpeedLine() {
  const SessionRecord& s = CallerSession;
  bool heldText = s.DropLinesRead.size() >= 2 && Trim(s.DropLinesRead[1]) == s.ConnectSpeed;
  return heldText ? s.ConnectSpeed : CallInfoSpeedCode(s.ConnectSpeed);
}

}  // namespace

void PutCallInfo() {
  const SessionRecord& s = CallerSession;
  ErrorTrap trap(9917);
  auto n = [](size_t line, auto value) { return WrittenNumber(line, value); };
  std::vector<std::string> lines = {
      s.FullName, SpeedLine(), s.City, n(4, s.SecurityLevel), n(5, s.MinutesLeft), s.GraphicsText, s.Password,
      n(8, s.UserRecord), n(9, s.MinutesUsed), s.CallInfoLine10, s.LogonStamp, s.ConferencesText,
      n(13, s.FilesToday), n(14, s.MaxDailyDownloadK), n(15, s.DailyDownloadK), n(16, s.CallInfoLine16),
      s.HomePhone, s.LastCallStamp, s.ExpertText, s.Protocol, s.NewScanDate, n(22, s.TimesOn),
      n(23, s.PageLength), s.CallInfoLine24, n(25, s.Uploads), n(26, s.Downloads), s.CallInfoLine27,
      s.CallInfoLine28, s.ComPortText, s.BirthDate, s.PortSpeed, s.CallInfoLine32, s.ErrorCorrectText,
      s.CallInfoLine34, n(35, s.NodeNumber), s.CallInfoLine36};
  WriteDropFile(lines, 36);
}

}  // namespace portal
