// The rules every drop-file reader and writer shares.
#include "getsys/getsys.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/platform.h"

namespace portal {

void CheckSystemFile(const std::string& path, int16_t location) {
  std::string why;
  if (DosFileOpens(path, why)) return;
  if (CheckingOnly)
    CheckStop(why + ": check configuration line 1, and that the BBS writes the drop file there before it starts the "
              "door; a BBS that removes it when the caller logs off (WWIV empties its node's temp folder) has none "
              "between calls: check such a node during a call, or on a saved copy of the BBS's files");
  ClearLocalAndBeep();
  ConSetAttr(12);
  ConLocate(19, 20);
  ConWrite("Error reading System File!!");
  DosPause(4, true);
  ReportError(53, location, why);
}

void WriteDropFile(std::vector<std::string> formatLines, size_t rulesEnd) {
  const std::vector<std::string>& read = CallerSession.DropLinesRead;
  // Counted from 1, so it can be compared with line counts; 0 means that no line held text.
  size_t lastText = 0;
  for (size_t i = 0; i < read.size(); ++i)
    if (!Trim(read[i]).empty()) lastText = i + 1;
  size_t own = formatLines.size();
  if (rulesEnd >= own || lastText > own) {
    if (read.size() > own) formatLines.insert(formatLines.end(), read.begin() + static_cast<long>(own), read.end());
  } else {
    // Can only shorten the list: in this branch both figures are at most the format's own length.
    formatLines.resize(std::max(rulesEnd, lastText));
  }
  DosWriteLines(CallerSession.DropPath, formatLines, CallerSession.DropLineEnds);
}

namespace {

// asRead must be the conversion the reader used, since an equal result is the sign that the door
// left the value alone. For a 16-bit field, "40000" is over 32767, so it goes back as text while
// the value still matches; after a change the new value is written.
template <typename Field>
std::string NumberBack(size_t line, Field value, Field (*asRead)(const std::string&)) {
  const std::vector<std::string>& read = CallerSession.DropLinesRead;
  // A line number outside the file counts as empty text.
  std::string text = line >= 1 && line <= read.size() ? Trim(read[line - 1]) : "";
  double exact = RoundToEven(DropLineValue(text));
  bool fitted = exact >= std::numeric_limits<Field>::min() && exact <= std::numeric_limits<Field>::max();
  if (!fitted && value == asRead(text)) return text;
  return std::to_string(value);
}

}  // namespace

// The overload follows the type of the value, so pass it in the type its reader used: "40000"
// overflows here but fits the 32-bit form below.
std::string WrittenNumber(size_t line, int16_t value) { return NumberBack<int16_t>(line, value, DropLineNumber); }

std::string WrittenNumber(size_t line, int32_t value) { return NumberBack<int32_t>(line, value, DropLineNumber32); }

// Both fields change together because MinutesLeftNow counts from LogonMinute, not from the text.
void SetLogonTime(const std::string& hhmm) {
  CallerSession.LogonTime = hhmm;
  CallerSession.LogonMinute = MinuteOfDay(hhmm);
}

void SetUnsaidCallerFields(const std::string& lastCallDate) {
  SessionRecord& s = CallerSession;
  s.LocalDisplay = true;
  SetLogonTime(ClockHhmm());
  s.TimesOn = 1;
  s.LastCallDate = lastCallDate;
}

// Callers fill ComPortText and ConnectSpeed first. A port in range changes CommPort alone, so a
// LocalOnly set earlier stays set.
void ApplyPortText() {
  SessionRecord& s = CallerSession;
  const std::string& text = s.ComPortText;
  bool digitsAlone = AllDigits(text);
  // Text that is not a bare number loses its first three characters below, "COM2:" leaving "2:";
  // substr(3) would throw on anything shorter.
  if (!digitsAlone && text.size() < 3) DosFail(5, DosWrittenPath(s.DropPath) + ": the port \"" + text + "\" names no port");
  int16_t port = DropLineNumber(digitsAlone ? text : text.substr(3));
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

bool TrueFlag(const std::string& line) { return UpperCase(line) == "TRUE"; }

std::string TrueFalse(int16_t flag) { return flag != 0 ? "TRUE" : "FALSE"; }

bool EndsWith(const std::string& text, const std::string& end) {
  // The size is tested first because the unsigned subtraction would wrap for a text shorter than
  // the ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void SetLogonStamp(const std::string& stamp) {
  CallerSession.LogonStamp = stamp;
  // Trimmed because a one-digit hour can leave a blank among the five characters: "9:05 " becomes
  // "9:05".
  SetLogonTime(Trim(stamp.substr(0, 5)));
}

namespace {

void RequireCallerLines(const std::string& hostPath, size_t lines, CallerLines needed) {
  size_t missing = needed.name > lines ? needed.name : needed.time > lines ? needed.time : 0;
  if (missing == 0) return;
  DosFail(62, hostPath + ": ends " + (lines == 0 ? "before its first line" : "after line " + std::to_string(lines)) +
                  ", before line " + std::to_string(missing) + " with the caller's " +
                  (missing == needed.name ? "name" : "time left") +
                  ": the BBS stopped while writing it, or its disk is full");
}

}  // namespace

DropLines ReadDropFile(int16_t dropType, int16_t location, size_t limit, CallerLines needed, bool raw) {
  SessionRecord& s = CallerSession;
  s.DropType = dropType;
  CheckSystemFile(s.DropPath, location);
  DosTextFile file = DosOpenInput(s.DropPath);
  // Checked before the lines are moved into the session, so a file cut short does not replace
  // DropLinesRead.
  RequireCallerLines(file.path, file.lines.size(), needed);
  s.DropLinesRead = std::move(file.lines);
  s.DropLineEnds = std::move(file.ends);
  // Always holds limit entries, which is what lets Text(n) go without a bounds check for n from 1
  // to limit.
  DropLines taken{std::vector<std::string>(limit)};
  // Only this copy is trimmed; DropLinesRead keeps the blanks for the write-back.
  for (size_t i = 0; i < limit && i < s.DropLinesRead.size(); ++i)
    taken.lines[i] = raw ? s.DropLinesRead[i] : Trim(s.DropLinesRead[i]);
  return taken;
}

}  // namespace portal
