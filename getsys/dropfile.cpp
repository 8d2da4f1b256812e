// The rules every drop-file reader and writer shares.
#include "getsys/getsys.h"

#include "platform/platform.h"

void CheckSystemFile(const std::string& path, int16_t location) {
  std::string why;
  if (DosFileOpens(path, why)) return;
  ClearLocalAndBeep();
  ConSetAttr(12);
  ConLocate(19, 20);
  ConWrite("Error reading System File!!");
  DosPause(4, true);
  ReportError(53, location, why);
}

std::vector<std::string> ReadDropLines(const std::string& path, size_t limit, bool raw) {
  DosTextFile file = DosOpenInput(path);
  std::vector<std::string> lines(limit);
  for (size_t i = 0; i < limit && !DosEof(file); ++i) lines[i] = raw ? DosLineInput(file) : Trim(DosLineInput(file));
  return lines;
}

void ApplyPortText() {
  SessionRecord& s = CallerSession;
  if (s.ComPortText.size() < 3) DosFail(5, s.DropPath + ": the port \"" + s.ComPortText + "\" names no port");
  int16_t port = DropLineNumber(s.ComPortText.substr(3));
  if (port >= 1 && port <= 15) {
    s.CommPort = port;
    return;
  }
  s.CommPort = 0;
  s.LocalOnly = true;
  s.ConnectSpeed = "LOCAL";
}

MinusFlag YesFlag(const std::string& line) { return line == "Y"; }

std::string YesNo(int16_t flag) { return flag != 0 ? "Y" : "N"; }

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
