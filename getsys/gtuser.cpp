// GTUSER.BBS: one line of words parted by spaces, the security level coded in
// its first character and the log-on time in its last five.
#include <algorithm>
#include <array>

#include "getsys/getsys.h"
#include "platform/platform.h"

namespace portal {

namespace {

int32_t SecurityCode(unsigned char c) {
  if (c >= '0' && c <= '9') return 110 - c;
  if (c >= 'A' && c <= 'Z') return 117 - c;
  if (c >= 'a' && c <= 'z') return 123 - c;
  return 63;
}

// The file's first line, trimmed; without it there is no security code.
std::string TheLine() {
  std::string line = ReadDropFile(9, 45, 1, {0, 0}).Text(1);
  if (line.empty()) DosFail(5, DosWrittenPath(CallerSession.DropPath) + ": the first line is empty, so it has no security code");
  return line;
}

// The nine spaces that part the words; the seventh is looked for from two
// characters after the sixth.
std::array<size_t, 9> WordSpaces(const std::string& line) {
  std::array<size_t, 9> at{};
  size_t from = 0;
  for (size_t k = 0; k < at.size(); ++k) {
    at[k] = line.find(' ', from);
    if (at[k] == std::string::npos)
      DosFail(5, DosWrittenPath(CallerSession.DropPath) + ": the line does not hold the nine spaces that part its words");
    from = at[k] + (k == 5 ? 2 : 1);
  }
  return at;
}

// "port,connect" or "connect" alone; LOCAL anywhere is a local call.
void TakeSpeed(const std::string& word) {
  SessionRecord& s = CallerSession;
  size_t comma = word.find(',');
  if (comma == std::string::npos) {
    s.ConnectSpeed = word;
  } else {
    s.PortSpeed = word.substr(0, comma);
    s.ConnectSpeed = word.substr(comma + 1);
  }
  if (word.find("LOCAL") != std::string::npos) {
    s.ConnectSpeed = "LOCAL";
    s.LocalOnly = true;
  }
}

// The smaller limit less the minutes since log-on, counted on past midnight.
int16_t MinutesLeftNow(int16_t limit1, int16_t limit2) {
  int since = DosMinuteOfDay() - CallerSession.LogonMinute;
  if (since < 0) since += 1440;
  return HeldTo<int16_t>(std::min(limit1, limit2) - since);
}

}  // namespace

void GetGtUser() {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(45);
  const std::string line = TheLine();
  const std::array<size_t, 9> at = WordSpaces(line);
  auto field = [&](size_t k) { return Trim(line.substr(at[k - 1], at[k] - at[k - 1])); };

  s.SecurityLevel = SecurityCode(static_cast<unsigned char>(line[0]));
  s.FirstName = field(1);
  s.LastName = field(2) == ";" ? " " : field(2);
  s.FullName = s.FirstName + " " + s.LastName;
  TakeSpeed(field(4));
  if (field(5) == "ANSI") s.AnsiMode = s.ColorMode = true;
  s.LastCallDate = field(6);
  SetLogonTime(line.substr(line.size() - 5));
  s.StartMinutesLeft = MinutesLeftNow(DropLineNumber(field(7)), DropLineNumber(field(8)));
  s.LocalDisplay = true;
}

}  // namespace portal
