// DOOR.SYS written back: the lines as read, with the toggles, the security
// level and the minutes left as the door leaves them.
#include "getsys/getsys.h"
#include "platform/platform.h"
#include "putsys/putsys.h"

void PutDoorSys() {
  const SessionRecord& s = CallerSession;
  ErrorTrap trap(9919);
  auto n = [](int32_t value) { return std::to_string(value); };
  std::vector<std::string> lines = {
      s.ComPortText, s.BaudText, n(s.DataBits), n(s.NodeNumber), s.PortSpeed,
      YesNo(s.LocalDisplay == -1), YesNo(s.PrinterOn == -1), YesNo(s.PageBell == -1), YesNo(s.CallerAlarm == -1),
      s.FullName, s.City, s.HomePhone, s.DataPhone, s.Password, n(s.SecurityLevel), n(s.TimesOn),
      s.LastCallDate, s.SecondsLeftText, n(s.MinutesLeft), s.GraphicsText, n(s.PageLength), s.ExpertText,
      s.ConferencesText, s.ExitConference, s.ExpireDate, n(s.UserRecord), s.Protocol, n(s.Uploads),
      n(s.Downloads), n(s.DailyDownloadK), n(s.MaxDailyDownloadK), s.BirthDate,
      // line 33 and after
      s.MainDirectory, s.GenDirectory, s.DropSysopName, s.Alias, s.EventTime, YesNo(s.ErrorCorrected),
      s.AnsiNgText, s.RecordLockingText, n(s.DefaultColor), n(s.TimeCredits), s.NewScanDate, s.LogonTime,
      s.LastCallTime, n(s.MaxDailyFiles), n(s.FilesToday), n(s.UploadK), n(s.DownloadK), s.UserComment,
      n(s.DoorsOpened), n(s.MessagesLeft)};
  // The file ends early when the directory lines are empty.
  if (s.MainDirectory.empty()) lines.resize(32);
  else if (s.GenDirectory.empty()) lines.resize(33);
  DosWriteLines(s.DropPath, lines);
}
