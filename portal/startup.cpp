// Start-up: the command line, the configuration file, the drop file, the
// status line and the caller's line.
#include <cstring>
#include <utility>

#include "display/display.h"
#include "getsys/getsys.h"
#include "platform/platform.h"
#include "portal/session.h"

namespace portal {

namespace {

// The settings a BBS can only put on the command line.
struct SettingSwitch {
  const char* word;     // as the sysop types it, in any case
  const char* setting;  // the setting it stands for
  bool line;            // it hands the caller's line over, as "/FD" does
  const char* example;  // what it takes, for the sysop who left it empty
};

const SettingSwitch kSettingSwitches[] = {
    {"/LINE=", "PORTAL_LINE", true, "/LINE=tcp:HOST:PORT or /LINE=unix:PATH"},
    {"/LINEFD=", "PORTAL_LINE_FD", true, "the descriptor's number, as in /LINEFD=3"},
    {"/CONSOLE=", "PORTAL_CONSOLE", false, "a terminal device, as in /CONSOLE=/dev/tty7"},
    {"/CHARSET=", "PORTAL_CHARSET", false, "cp437, utf8 or auto"}};

// The command line as the door reads it: upper case, the configuration file
// name first and the switches after it. Only the switches are searched, so a
// path such as /usr/local/... selects neither local mode nor "/FD". The
// setting switches keep their case and are taken out before that search.
struct CommandLine {
  std::string configName;
  std::string configAsTyped;  // the same name in the case it was typed in, to open it by
  std::string switches;
  std::vector<std::pair<const SettingSwitch*, std::string>> settings;
  std::vector<std::string> unknown;  // words that are none of the switches, as typed
  bool local = false;
};

// LOCAL, /FD, or an interrupt line: /5, /%IRQ%, *5.
bool KnownSwitch(const std::string& upper) {
  if (upper == "LOCAL" || upper == "/FD" || upper == "/%IRQ%") return true;
  if (upper.size() < 2 || upper.size() > 3 || (upper[0] != '/' && upper[0] != '*')) return false;
  return AllDigits(upper.substr(1));
}

// The setting switch a word starts with, or nullptr.
const SettingSwitch* SettingOf(const std::string& word) {
  std::string upper = UpperCase(word);
  for (const SettingSwitch& k : kSettingSwitches)
    if (upper.rfind(k.word, 0) == 0) return &k;
  return nullptr;
}

CommandLine ReadCommandLine() {
  CommandLine c;
  std::string tail = TrimLeading(DosCommandTail());
  tail = tail.substr(0, tail.find('\r'));
  size_t blank = tail.find(' ');
  c.configAsTyped = tail.substr(0, blank);
  c.configName = UpperCase(c.configAsTyped);
  std::vector<std::string> rest;
  for (size_t at = blank; at != std::string::npos && at < tail.size();) {
    size_t end = tail.find(' ', at + 1);
    std::string word = tail.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    at = end;
    if (word.empty()) continue;
    if (const SettingSwitch* k = SettingOf(word)) {
      c.settings.push_back({k, word.substr(std::strlen(k->word))});
      continue;
    }
    rest.push_back(UpperCase(word));
    if (!KnownSwitch(rest.back())) c.unknown.push_back(word);
  }
  for (const std::string& word : rest) c.switches += (c.switches.empty() ? "" : " ") + word;
  c.local = c.configName == "LOCAL" || c.switches.find("LOCAL") != std::string::npos;
  return c;
}

bool Has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// Each macro's first occurrence, in any case, becomes the variable's value, unchanged.
std::string ExpandMacros(std::string path) {
  for (const char* name : {"PCBDRIVE", "PCBDIR", "PCBNODE", "WCNODEID"}) {
    std::string macro = std::string("%") + name + "%";
    size_t at = UpperCase(path).find(macro);
    if (at != std::string::npos) path.replace(at, macro.size(), DosEnviron(name));
  }
  return path;
}

void SetLocalCall() {
  SessionRecord& s = CallerSession;
  s.FullName = s.FirstName = "SysOp";
  s.StartMinutesLeft = 999;
  s.TimesOn = 1;
  s.BbsName = "Local";
  s.CommPort = 1;
  s.LocalOnly = true;
  s.NodeNumber = 1;
  s.LocalDisplay = true;
  s.LogonTime = ClockHhmm();
  s.LogonMinute = MinuteOfDay(s.LogonTime);
  std::string date = DosDate();
  s.LastCallDate = date.substr(0, 2) + date.substr(3, 2) + date.substr(8, 2);
  s.ConnectSpeed = s.PortSpeed = "LOCAL";
  s.AnsiMode = true;
  s.ColorMode = true;
}

[[noreturn]] void NoConfigurationName() {
  ErrorBanner("No Configuration file has been specified!", 0x0F);
  DosPause(3, false);
  DosEnd();
}

// Lines 1 to 4, then up to two more for GTUSER.BBS. A local call takes
// only the application's source and target (lines 3 and 4).
void ReadConfiguration(const std::string& name, bool localCall, std::vector<std::string>& extra) {
  SessionRecord& s = CallerSession;
  DosTextFile config = DosOpenInput(name);
  std::string dropLine = DosLineInput(config);
  std::string bbsName = DosLineInput(config);
  s.SysopFirstName = s.ConfigLine3 = Trim(DosLineInput(config));
  s.SysopLastName = s.ConfigLine4 = Trim(DosLineInput(config));
  s.SysopFullName = s.SysopFirstName + " " + s.SysopLastName;
  if (localCall) return;
  while (!DosEof(config) && extra.size() < 2) extra.push_back(Trim(DosLineInput(config)));
  s.DropPath = ExpandMacros(UpperCase(Trim(dropLine)));
  DosPathAsWritten(ExpandMacros(Trim(dropLine)));
  s.BbsName = Trim(bbsName);
}

// The line's or the console's own complaint (a setting that names nothing, a
// device that will not open, no carrier) goes to the log, whether the call
// goes on or ends over it.
void LogComplaint(const std::string& why) {
  if (!why.empty()) LogFailure(68, TrapLocation, why);
}

// Nobody could answer the door's question: say so and give the call back.
[[noreturn]] void NobodyToType() {
  const char* why = "a local call needs the sysop's terminal: run the door from one, or name it in PORTAL_CONSOLE";
  ConWrite(std::string("\r\n") + why + "\r\n");
  LogFailure(68, TrapLocation, why);
  EndDoor("N");
}

// Standard input and output can carry a caller: a terminal, a socket or a pipe.
bool StdioIsALine() {
  for (int fd : {0, 1}) {
    std::string kind = DosDescriptorKind(fd);
    if (kind != "a terminal" && kind != "a socket" && kind != "a pipe") return false;
  }
  return true;
}

// A drop file that says the call is local is the BBS's word about the call,
// not proof that the sysop is at the terminal: without a console the call
// runs headless on the line that was handed over, or on standard input and
// output, as a caller's. False when there is no line either.
bool RunLocalCallOnTheLine() {
  SessionRecord& s = CallerSession;
  bool named = !DosEnviron("PORTAL_LINE").empty() || !DosEnviron("PORTAL_LINE_FD").empty();
  // A check judges the node as the BBS starts it, which hands a caller's line over.
  if (!named && !CheckingOnly && !StdioIsALine()) return false;
  s.FossilMode = true;
  s.LocalOnly = false;
  if (s.CommPort == 0) s.CommPort = 1;
  return true;
}

// The console's first, so that it shows what goes wrong with the others.
void ApplyOtherSettings(const CommandLine& command) {
  for (const auto& [k, value] : command.settings)
    if (!k->line) DosSetSetting(k->setting, value);
}

// An empty line switch is a sysop's slip, not a wish for standard input and output.
void ApplyLineSettings(const CommandLine& command) {
  for (const auto& [k, value] : command.settings) {
    if (!k->line) continue;
    if (value.empty()) DosFail(68, std::string(k->word) + " on the command line names nothing: give " + k->example);
    DosSetSetting(k->setting, value);
  }
}

constexpr int32_t kCharsetAnswerMs = 200;  // a terminal that says nothing in this time speaks CP437
constexpr int32_t kRestOfReportMs = 1000;  // a report begun in time may end late, split in two
constexpr size_t kLongestReport = 16;      // ESC [ row ; col R is a few bytes: more is no report
constexpr size_t kMostProbeBytes = 256;    // a caller who sends more meanwhile gets no more looks

// Whether the bytes so far can begin a cursor-position report, ESC [ row ; col R.
bool BeginsAReport(const std::string& reply) {
  if (reply.size() > kLongestReport || reply[0] != '\x1b') return false;
  if (reply.size() > 1 && reply[1] != '[') return false;
  size_t semicolons = 0;
  for (size_t i = 2; i < reply.size(); ++i) {
    char c = reply[i];
    bool last = i + 1 == reply.size();
    if (c == ';' && ++semicolons > 1) return false;
    if (c == 'R' && !(last && semicolons == 1)) return false;
    if (c != ';' && c != 'R' && (c < '0' || c > '9')) return false;
  }
  return true;
}

// The column of a whole cursor-position report, 0 for anything else.
int ReportedColumn(const std::string& reply) {
  if (reply.size() < 5 || reply.back() != 'R' || !BeginsAReport(reply)) return 0;
  size_t semicolon = reply.find(';');
  return DropLineNumber(reply.substr(semicolon + 1, reply.size() - semicolon - 2));
}

// A two-byte UTF-8 character moves a UTF-8 terminal's cursor one column and
// any other two: the terminal's own cursor report tells which, and the
// character is rubbed out again. What the caller types meanwhile is kept
// for the door's first question; only the report goes, also when it comes
// in two pieces. Bounded in bytes and in time, however much the caller
// sends: past either the terminal gave no answer.
bool AnswersAsUtf8() {
  CommSend("\r\xc3\xa9\x1b[6n");
  CommFlush();
  std::string reply, typed;
  int column = 0;
  size_t taken = 0;
  int64_t start = DosMilliseconds();
  while (column == 0 && taken < kMostProbeBytes) {
    int16_t c = CommReadChar();
    if (c == 0) {
      int64_t left = start + (reply.empty() ? kCharsetAnswerMs : kRestOfReportMs) - DosMilliseconds();
      if (left <= 0 || CommEventRaised()) break;
      WaitForLine(static_cast<int32_t>(left));
      continue;
    }
    ++taken;
    if (c == 27) typed += std::exchange(reply, "");
    if (reply.empty() && c != 27) {
      typed += static_cast<char>(c);
      continue;
    }
    reply += static_cast<char>(c);
    if (!BeginsAReport(reply)) typed += std::exchange(reply, "");
    column = ReportedColumn(reply);
  }
  if (column == 0) typed += reply;
  CallerSession.CallerAhead += typed;
  CommSend("\r        \r");
  return column == 2;
}

// The caller's character set: CP437 unless PORTAL_CHARSET (or /CHARSET=)
// says utf8, or auto and the terminal shows itself to speak UTF-8.
void ChooseCallerCharset() {
  SessionRecord& s = CallerSession;
  std::string want = DosEnviron("PORTAL_CHARSET");
  CharsetWord word = CharsetNamed(want);
  if (word == CharsetWord::kUtf8) s.CallerUtf8 = true;
  else if (word == CharsetWord::kAuto) s.CallerUtf8 = AnswersAsUtf8();
  else if (word == CharsetWord::kOther)
    LogFailure(5, TrapLocation, "PORTAL_CHARSET=" + want + ": not cp437, utf8 or auto; the door speaks CP437");
}

void (*configurationRead)() = nullptr;

}  // namespace

void OnConfigurationRead(void (*step)()) { configurationRead = step; }

bool TailSaysLocal() { return ReadCommandLine().local; }

// A handed-over line needs no port number: port 0 of a drop file is that line too.
int16_t HandedOverPort() { return CallerSession.CommPort == 0 ? int16_t{1} : CallerSession.CommPort; }

void OpenPort() {
  SessionRecord& s = CallerSession;
  if (s.FossilMode == 1) {
    CommOpen(HandedOverPort(), s.FossilAnswer, 3, true, s.PortSpeed);
    LogComplaint(CommFailure());
    if (s.FossilAnswer == FossilSignature) return;
    ClrScr(0);
    Display("Fossil driver not initialized!", 12, 0, 1, 0, 10, 0, 1, 1, 0, 0);
    DosPause(5, true);
    EndDoor("Y");
  }
  int16_t irq = s.IrqLine;
  CommOpen(s.CommPort, irq, 3, false, s.PortSpeed);
  LogComplaint(CommFailure());
}

void InitDoor() {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(9907);
  CommandLine command = ReadCommandLine();
  if (CheckingOnly)
    for (const std::string& word : command.unknown)
      CheckNote(word + ": no switch the door knows: check its spelling (the switches: LOCAL, /FD, /LINE=, "
                       "/LINEFD=, /CONSOLE=, /CHARSET= and an interrupt line such as /5)");
  ApplyOtherSettings(command);
  // Only a terminal the sysop named, or the one LOCAL was typed at, is the console.
  if (!CheckingOnly) ConAttach(command.local);
  LogComplaint(ConFailure());
  ApplyLineSettings(command);
  if (DosMajorVersion() < 3) {
    ConBeep();
    ConClearRegion();
    ConWrite("\r\nThis program requires the use of DOS 3.x and above!!\r\n");
    ConBeep();
    DosPause(3, false);
    EndDoor("N");
  }
  s.TimeAdjust = 0;
  s.CrLf = "\r\n";
  s.EscChar = "\x1b";
  s.SpaceChar = " ";
  s.StartMinute = DosMinuteOfDay();
  s.LastKeyTime = SecondsNow();
  s.CursorRow = s.CursorCol = 1;
  if (Has(command.switches, "/") || Has(command.switches, "*")) {
    size_t slash = command.switches.find('/');
    if (Has(command.switches, "%IRQ%")) s.IrqLine = DropLineNumber(DosEnviron("IRQ"));
    else s.IrqLine = DropLineNumber(command.switches.substr(slash == std::string::npos ? 0 : slash + 1, 2));
  }
  // A line named on the command line is a handed-over one, as with "/FD".
  bool lineNamed = false;
  for (const auto& [k, value] : command.settings) lineNamed = lineNamed || k->line;
  if (Has(command.switches, "/FD") || lineNamed) s.FossilMode = true;
  s.ConfigPath = command.configName == "LOCAL" ? "" : command.configName;
  std::vector<std::string> extraConfig;
  if (command.local) SetLocalCall();
  else if (s.ConfigPath.empty()) NoConfigurationName();
  if (!s.ConfigPath.empty()) {
    trap.Step(10);
    ReadConfiguration(command.configAsTyped, command.local, extraConfig);
    if (CheckingOnly) CheckSaysConfiguration(command.configAsTyped, command.local);
    else if (configurationRead) configurationRead();
    if (CheckingOnly && !command.local) {
      // Without the drop file the check still looks at all it can.
      try {
        GetSys(extraConfig);
      } catch (const RuntimeError& e) {
        CheckFailure(e);
        CheckSaysConsole(false);
        return CheckSaysLog();
      }
      CheckSaysDropFile();
    } else if (!command.local) {
      GetSys(extraConfig);
    }
  }
  trap.Step(9907);
  if (s.FirstName.empty() && s.FullName.find(' ') != std::string::npos)
    s.FirstName = s.FullName.substr(0, s.FullName.find(' '));
  s.LocalOnly = s.ConnectSpeed == "LOCAL";
  bool console = CheckingOnly ? CheckSaysConsole(command.local) : ConAttached();
  bool nobodyAtConsole = s.LocalOnly == 1 && !console;
  if (nobodyAtConsole && !command.local && RunLocalCallOnTheLine()) nobodyAtConsole = false;
  if (CheckingOnly) return CheckSaysLine(nobodyAtConsole);
  StatusLine();
  if (nobodyAtConsole) NobodyToType();
  s.CursorRow = static_cast<int16_t>(std::min(ConRow(), 23));
  s.CursorCol = static_cast<int16_t>(ConCol());
  if (s.LocalOnly == 0) {
    OpenPort();
    ArmCarrierEvent(true);
    ChooseCallerCharset();
  }
}

}  // namespace portal
