// The rules every drop-file reader and writer shares.
#include "getsys/getsys.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
  std::vector<std::string>& read = CallerSession.DropLinesRead;
  read = DosOpenInput(path).lines;
  std::vector<std::string> lines(limit);
  for (size_t i = 0; i < limit && i < read.size(); ++i) lines[i] = raw ? read[i] : Trim(read[i]);
  return lines;
}

std::vector<std::string> LinesToWriteBack(std::vector<std::string> formatLines, size_t rulesEnd) {
  const std::vector<std::string>& read = CallerSession.DropLinesRead;
  size_t lastText = 0;
  for (size_t i = 0; i < read.size(); ++i)
    if (!Trim(read[i]).empty()) lastText = i + 1;
  size_t own = formatLines.size();
  if (rulesEnd >= own || lastText > own) {
    if (read.size() > own) formatLines.insert(formatLines.end(), read.begin() + static_cast<long>(own), read.end());
    return formatLines;
  }
  formatLines.resize(std::max(rulesEnd, lastText));
  return formatLines;
}

namespace {

template <typename Field>
std::string NumberBack(size_t line, Field value, Field (*asRead)(const std::string&)) {
  const std::vector<std::string>& read = CallerSession.DropLinesRead;
  std::string text = line >= 1 && line <= read.size() ? Trim(read[line - 1]) : "";
  double exact = std::nearbyint(DropLineValue(text));
  bool fitted = exact >= std::numeric_limits<Field>::min() && exact <= std::numeric_limits<Field>::max();
  if (!fitted && value == asRead(text)) return text;
  return std::to_string(value);
}

}  // namespace

std::string WrittenNumber(size_t line, int16_t value) { return NumberBack<int16_t>(line, value, DropLineNumber); }

std::string WrittenNumber(size_t line, int32_t value) { return NumberBack<int32_t>(line, value, DropLineNumber32); }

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
