// DOOR.SYS: the 52-line drop file, one field per line.
#include "getsys/getsys.h"

namespace portal {

namespace {

// Line 17 as mm-dd-yy; BBSes write mm/dd/yy, mm-dd-yy, and also one digit
// for a month or day below 10 (1/2/26).
std::string LastCallDate(const std::string& called) {
  // The list starts with one empty part so that parts.back() exists for the first character; each
  // separator opens another. "1/2/26" gives "1", "2" and "26".
  std::vector<std::string> parts(1);
  for (char c : called) {
    if (c == '/' || c == '-' || c == '.') parts.emplace_back();
    else parts.back() += c;
  }
  // Only three numeric parts of believable length are rebuilt. The year is cut to its last two
  // digits, so "1/2/2026" gives "01-02-26".
  if (parts.size() == 3 && AllDigits(parts[0]) && AllDigits(parts[1]) && AllDigits(parts[2]) && parts[0].size() <= 2 &&
      parts[1].size() <= 2 && parts[2].size() >= 2) {
    auto two = [](const std::string& p) { return p.size() == 1 ? "0" + p : p; };
    return two(parts[0]) + "-" + two(parts[1]) + "-" + parts[2].substr(parts[2].size() - 2);
  }
  // Any other text is cut by position: "01 02 26" gives "01-02-26". The size tests keep substr
  // from starting past the end, which would throw, so an empty line gives "--".
  return called.substr(0, 2) + "-" + (called.size() > 3 ? called.substr(3, 2) : "") + "-" +
         (called.size() >= 2 ? called.substr(called.size() - 2) : called);
}

}  // namespace

// Runs for USERINFO.DAT too, with DropPath pointed for a while at the DOOR.SYS beside it;
// GetUserInfo then follows on the same session.
void GetDoorSys() {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(30);
  const DropLines file = ReadDropFile(3, 30, 52, {10, 19});
  auto line = [&](size_t n) -> const std::string& { return file.Text(n); };
  auto number = [&](size_t n) { return file.Number(n); };
  auto number32 = [&](size_t n) { return file.Number32(n); };

  s.ComPortText = line(1);
  s.BaudText = line(2);
  // Set before ApplyPortText, which puts "LOCAL" here for a port such as "COM0:"; BaudText keeps
  // what the line said.
  s.ConnectSpeed = line(2);
  ApplyPortText();
  s.DataBits = number(3);
  s.NodeNumber = number(4);
  s.PortSpeed = line(5);
  s.LocalDisplay = YesFlag(line(6));
  s.PrinterOn = YesFlag(line(7));
  s.PageBell = YesFlag(line(8));
  s.CallerAlarm = YesFlag(line(9));
  s.FullName = line(10);
  s.City = line(11);
  s.HomePhone = line(12);
  s.DataPhone = line(13);
  s.Password = line(14);
  s.SecurityLevel = number32(15);
  s.TimesOn = number(16);
  s.LastCallDate = LastCallDate(line(17));
  s.SecondsLeftText = line(18);
  s.StartMinutesLeft = number(19);
  // Upper-cased first, so "gr" turns colour on just as "GR" does.
  s.GraphicsText = UpperCase(line(20));
  s.AnsiMode = s.ColorMode = s.GraphicsText == "GR" || s.GraphicsText == "RIP";
  s.PageLength = number(21);
  s.ExpertText = line(22);
  s.ConferencesText = line(23);
  s.ExitConference = line(24);
  s.ExpireDate = line(25);
  s.UserRecord = number(26);
  s.Protocol = line(27);
  s.Uploads = number32(28);
  s.Downloads = number32(29);
  s.DailyDownloadK = number32(30);
  s.MaxDailyDownloadK = number32(31);
  s.BirthDate = line(32);
  s.MainDirectory = line(33);
  s.GenDirectory = line(34);
  s.DropSysopName = line(35);
  s.Alias = line(36);
  s.EventTime = line(37);
  s.ErrorCorrected = YesFlag(line(38));
  s.AnsiNgText = line(39);
  s.RecordLockingText = line(40);
  s.DefaultColor = number(41);
  s.TimeCredits = number(42);
  s.NewScanDate = line(43);
  SetLogonTime(line(44));
  s.LastCallTime = line(45);
  s.MaxDailyFiles = number(46);
  s.FilesToday = number32(47);
  s.UploadK = number32(48);
  s.DownloadK = number32(49);
  s.UserComment = line(50);
  s.DoorsOpened = number(51);
  s.MessagesLeft = number(52);
  if (s.LogonTime.empty()) SetLogonTime(ClockHhmm());
}

}  // namespace portal
