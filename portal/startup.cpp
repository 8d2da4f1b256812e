// Start-up: the command line, the configuration file, the drop file, the
// status line and the caller's line.
#include "display/display.h"
#include "getsys/getsys.h"
#include "platform/platform.h"
#include "portal/session.h"

namespace {

// The command line as the door reads it: upper case, the configuration file
// name first and the switches after it. Only the switches are searched, so a
// path such as /usr/local/... selects neither local mode nor "/FD".
struct CommandLine {
  std::string configName;
  std::string switches;
  bool local = false;
};

CommandLine ReadCommandLine() {
  CommandLine c;
  std::string tail = TrimLeading(DosCommandTail());
  tail = UpperCase(tail.substr(0, tail.find('\r')));
  size_t blank = tail.find(' ');
  c.configName = tail.substr(0, blank);
  c.switches = blank == std::string::npos ? "" : tail.substr(blank + 1);
  c.local = c.configName == "LOCAL" || c.switches.find("LOCAL") != std::string::npos;
  return c;
}

bool Has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// Each macro's first occurrence becomes the variable's value, unchanged.
std::string ExpandMacros(std::string path) {
  for (const char* name : {"PCBDRIVE", "PCBDIR", "PCBNODE", "WCNODEID"}) {
    std::string macro = std::string("%") + name + "%";
    size_t at = path.find(macro);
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

void ReadConfiguration(std::vector<std::string>& extra) {
  SessionRecord& s = CallerSession;
  DosTextFile config = DosOpenInput(s.ConfigPath);
  std::string dropLine = DosLineInput(config);
  s.BbsName = DosLineInput(config);
  s.SysopFirstName = DosLineInput(config);
  s.SysopLastName = DosLineInput(config);
  while (!DosEof(config) && extra.size() < 2) extra.push_back(Trim(DosLineInput(config)));
  s.DropPath = ExpandMacros(UpperCase(Trim(dropLine)));
  s.BbsName = Trim(s.BbsName);
  s.SysopFirstName = Trim(s.SysopFirstName);
  s.SysopLastName = Trim(s.SysopLastName);
  s.SysopFullName = s.SysopFirstName + " " + s.SysopLastName;
}

}  // namespace

bool TailSaysLocal() { return ReadCommandLine().local; }

void OpenPort() {
  SessionRecord& s = CallerSession;
  if (s.FossilMode == 1) {
    CommOpen(s.CommPort, s.FossilAnswer, 3, true, s.PortSpeed);
    if (s.FossilAnswer == FossilSignature) return;
    ClrScr(0);
    Display("Fossil driver not initialized!", 12, 0, 1, 0, 10, 0, 1, 1, 0, 0);
    DosPause(5, false);
    EndDoor("Y");
  }
  int16_t irq = s.IrqLine;
  CommOpen(s.CommPort, irq, 3, false, s.PortSpeed);
}

void InitDoor() {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(9907);
  CommandLine command = ReadCommandLine();
  ConAttach(!command.local && CommLineIsStdio(Has(command.switches, "/FD")));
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
  if (Has(command.switches, "/FD")) s.FossilMode = true;
  s.ConfigPath = command.configName;
  std::vector<std::string> extraConfig;
  if (command.local) {
    SetLocalCall();
  } else {
    if (s.ConfigPath.empty()) NoConfigurationName();
    trap.Step(10);
    ReadConfiguration(extraConfig);
    GetSys(extraConfig);
  }
  trap.Step(9907);
  if (s.FirstName.empty() && s.FullName.find(' ') != std::string::npos)
    s.FirstName = s.FullName.substr(0, s.FullName.find(' '));
  s.LocalOnly = s.ConnectSpeed == "LOCAL";
  StatusLine();
  s.CursorRow = static_cast<int16_t>(std::min(ConRow(), 23));
  s.CursorCol = static_cast<int16_t>(ConCol());
  if (s.LocalOnly == 0) {
    OpenPort();
    ArmCarrierEvent(true);
  }
}
