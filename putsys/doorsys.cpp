// DOOR.SYS written back: the lines as read, with the toggles, the security
// level and the minutes left as the door leaves them.
#include "getsys/getsys.h"
#include "platform/platform.h"
#include "putsys/putsys.h"

namespace portal {

void PutDoorSys() {
  const SessionRecord& s = CallerSession;
  ErrorTrap trap(9919);
  auto n = [](size_t line, auto value) { return WrittenNumber(line, value); };
  std::vector<std::string> lines = {
      s.ComPortText, s.BaudText, n(3, s.DataBits), n(4, s.NodeNumber), s.PortSpeed,
      YesNo(s.LocalDisplay == -1), YesNo(s.PrinterOn == -1), YesNo(s.PageBell == -1), YesNo(s.CallerAlarm == -1),
      s.FullName, s.City, s.HomePhone, s.DataPhone, s.Password, n(15, s.SecurityLevel), n(16, s.TimesOn),
      s.LastCallDate, s.SecondsLeftText, n(19, s.MinutesLeft), s.GraphicsText, n(21, s.PageLength), s.ExpertText,
      s.ConferencesText, s.ExitConference, s.ExpireDate, n(26, s.UserRecord), s.Protocol, n(28, s.Uploads),
      n(29, s.Downloads), n(30, s.DailyDownloadK), n(31, s.MaxDailyDownloadK), s.BirthDate,
      // line 33 and after
      s.MainDirectory, s.GenDirectory, s.DropSysopName, s.Alias, s.EventTime, YesNo(s.ErrorCorrected),
      s.AnsiNgText, s.RecordLockingText, n(41, s.DefaultColor), n(42, s.TimeCredits), s.NewScanDate, s.LogonTime,
      s.LastCallTime, n(46, s.MaxDailyFiles), n(47, s.FilesToday), n(48, s.UploadK), n(49, s.DownloadK),
      s.UserComment, n(51, s.DoorsOpened), n(52, s.MessagesLeft)};
  // The file ends early when the directory lines are empty.
  size_t end = s.MainDirectory.empty() ? 32 : s.GenDirectory.empty() ? 33 : 52;
  WriteDropFile(lines, end);
}

}  // namespace portal
