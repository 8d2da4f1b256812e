// CALLINFO.BBS: up to 36 lines, the connect speed given as a one-digit code.
#include <algorithm>
#include <utility>

#include "getsys/getsys.h"

namespace portal {

namespace {

// "6" is not in every list of codes, but real files carry it.
const std::pair<const char*, const char*> kSpeedCodes[] = {
    {"0", "2400"}, {"1", "300"}, {"2", "1200"}, {"3", "9600"}, {"4", "19200"}, {"5", "LOCAL"}, {"6", "38400"}};

// Only code "5" touches LocalOnly; the other codes leave it as it stood and never clear it.
void TakeSpeedCode(const std::string& code) {
  SessionRecord& s = CallerSession;
  s.ConnectSpeed = CallInfoSpeed(code);
  if (code == "5") s.LocalOnly = true;
}

// The date of the last call is the stamp's first eight characters.
void TakeLastCallStamp(const std::string& lastCall) {
  SessionRecord& s = CallerSession;
  s.LastCallStamp = lastCall;
  // Taking the part from position 0 allows a short or empty stamp, which gives a short or empty
  // date. "03/04/95 10:15" gives "03-04-95", while LastCallStamp keeps its slashes.
  s.LastCallDate = lastCall.substr(0, 8);
  for (char& c : s.LastCallDate)
    if (c == '/') c = '-';
}

// Lines 31 to 36 are often missing: an empty one leaves its field alone.
void TakeOptionalLines(const DropLines& file) {
  SessionRecord& s = CallerSession;
  auto take = [&](size_t n, std::string& field) {
    if (!file.Text(n).empty()) field = file.Text(n);
  };
  take(31, s.PortSpeed);
  take(32, s.CallInfoLine32);
  take(33, s.ErrorCorrectText);
  if (file.Text(33).find("MNP") != std::string::npos) s.ErrorCorrected = MinusFlag(true);
  take(34, s.CallInfoLine34);
  // A number below 1 is raised to node 1.
  if (!file.Text(35).empty()) s.NodeNumber = std::max<int16_t>(file.Number(35), 1);
  take(36, s.CallInfoLine36);
}

}  // namespace

std::string CallInfoSpeed(const std::string& code) {
  for (const auto& [c, speed] : kSpeedCodes)
    if (code == c) return speed;
  return code;
}

std::string CallInfoSpeedCode(const std::string& speed) {
  // The speeds in the table all differ, so a code that was read comes back as itself: "3" gives
  // "9600" and "9600" gives "3". "57600" is in neither column and passes both ways unchanged.
  for (const auto& [code, s] : kSpeedCodes)
    if (speed == s) return code;
  return speed;
}

void GetCallInfo() {
  ErrorTrap trap(20);
  const DropLines file = ReadDropFile(4, 20, 36, {1, 5});
  SessionRecord& s = CallerSession;
  auto line = [&](size_t n) -> const std::string& { return file.Text(n); };

  s.FullName = line(1);
  TakeSpeedCode(line(2));
  s.City = line(3);
  s.SecurityLevel = file.Number32(4);
  s.StartMinutesLeft = file.Number(5);
  s.GraphicsText = line(6);
  s.AnsiMode = s.ColorMode = line(6) == "COLOR";
  s.Password = line(7);
  s.UserRecord = file.Number(8);
  s.MinutesUsed = file.Number(9);
  s.CallInfoLine10 = line(10);
  SetLogonStamp(line(11));
  s.ConferencesText = line(12);
  s.FilesToday = file.Number32(13);
  s.MaxDailyDownloadK = file.Number32(14);
  s.DailyDownloadK = file.Number32(15);
  s.CallInfoLine16 = file.Number32(16);
  s.HomePhone = line(17);
  TakeLastCallStamp(line(18));
  s.ExpertText = line(19);
  s.Protocol = line(20);
  s.NewScanDate = line(21);
  s.TimesOn = file.Number(22);
  s.PageLength = file.Number(23);
  s.CallInfoLine24 = line(24);
  s.Uploads = file.Number32(25);
  s.Downloads = file.Number32(26);
  s.CallInfoLine27 = line(27);
  s.CallInfoLine28 = line(28);
  if (UpperCase(line(28)) == "LOCAL") TakeSpeedCode("5");
  s.ComPortText = line(29);
  // Needs ComPortText, and comes after both speed steps because a port outside 1 to 15 overwrites
  // ConnectSpeed.
  ApplyPortText();
  s.BirthDate = line(30);
  s.NodeNumber = 1;
  TakeOptionalLines(file);
  s.LocalDisplay = true;
}

}  // namespace portal
