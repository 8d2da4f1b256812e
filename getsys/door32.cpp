// DOOR32.SYS: 11 lines, read only. Line 2 may name the descriptor of the
// caller's connection, which the door then takes as its line.
#include <algorithm>

#include "getsys/getsys.h"
#include "platform/platform.h"

namespace portal {

namespace {

// Line 2 as a descriptor; -1 unless it is digits alone (-1, blank and text name none).
int HandleOf(const std::string& text) {
  if (!AllDigits(text)) return -1;
  return DropLineNumber32(text);
}

// A connection the door can talk on: what comm types 1 and 2 hand over.
bool IsLine(const std::string& kind) { return kind == "a socket" || kind == "a terminal"; }

// Sockets that only look like a connection; the BBS made a mistake worth naming.
bool IsUnusableSocket(const std::string& kind) { return kind == "a listening socket" || kind == "a datagram socket"; }

const char* TypeName(int16_t type) { return type == 2 ? "telnet" : type == 1 ? "serial" : "local"; }

std::string WantedKind(int16_t type) {
  if (type == 2) return "a socket";
  if (type == 1) return "a terminal";
  return "a socket or a terminal";
}

bool Fits(int16_t type, const std::string& kind) {
  if (type == 2) return kind == "a socket";
  if (type == 1) return kind == "a terminal";
  return IsLine(kind);
}

// A line the sysop or the BBS named outside the file: the command line's
// switches, /FD, or the line settings of the environment.
bool LineNamedElsewhere() {
  return CallerSession.FossilMode == 1 || !DosEnviron("PORTAL_LINE").empty() || !DosEnviron("PORTAL_LINE_FD").empty();
}

[[noreturn]] void WrongKind(int16_t type, int fd, const std::string& kind) {
  DosFail(68, DosWrittenPath(CallerSession.DropPath) + ": line 2 hands over descriptor " + std::to_string(fd) + ", which is " + kind +
                  ", not " + WantedKind(type));
}

[[noreturn]] void NothingHandedOver(int16_t type) {
  DosFail(68, DosWrittenPath(CallerSession.DropPath) + ": DOOR32.SYS says " + TypeName(type) +
                  " but hands over no connection: start the door with /FD or /LINE=");
}

void HandOver(int fd) {
  DosSetSetting("PORTAL_LINE", "");
  DosSetSetting("PORTAL_LINE_FD", std::to_string(fd));
}

// The caller's line: the command line's /LINE= or /LINEFD= first (the sysop
// typed it), then an open handle that is not the door's own console. Types
// 1 and 2 promise a connection, so without one the call cannot go on; type
// 0 (and any other) without one is a local call unless a line was handed
// over some other way. A DOOR32.SYS never leads to a serial port.
void TakeConnection(int16_t type, const std::string& handleText) {
  SessionRecord& s = CallerSession;
  bool typedLine = DosSettingGiven("PORTAL_LINE") || DosSettingGiven("PORTAL_LINE_FD");
  int fd = HandleOf(handleText);
  std::string kind = DosDescriptorKind(fd);
  // Outside the BBS its connection is not open: a check takes it as the BBS will hand it over.
  if (CheckingOnly && kind == "closed" && fd > 2 && (type == 1 || type == 2)) kind = WantedKind(type);
  bool handle = !typedLine && kind != "closed" && !ConOwnsFd(fd);
  if (handle && IsUnusableSocket(kind)) WrongKind(type, fd, kind);
  if (handle && (type == 1 || type == 2 || IsLine(kind))) {
    if (!Fits(type, kind)) WrongKind(type, fd, kind);
    HandOver(fd);
  } else if (!typedLine && !LineNamedElsewhere()) {
    if (type == 1 || type == 2) NothingHandedOver(type);
    s.CommPort = 0;
    s.ConnectSpeed = "LOCAL";
    return;
  }
  s.FossilMode = true;
  s.CommPort = 1;
}

// WWIV names its own socket on line 2 in every exec mode and leaves it open
// in the door. Under STDIO it pumps the caller through the door's standard
// input and output itself: a door that took the socket too would race it for
// the caller's keys, and the call would hang.
void CheckWwivSocket(const std::string& handleText) {
  bool typedLine = DosSettingGiven("PORTAL_LINE") || DosSettingGiven("PORTAL_LINE_FD");
  if (typedLine || CallerSession.FossilMode != 1 || HandleOf(handleText) < 0) return;
  CheckProblem(DosWrittenPath(CallerSession.DropPath) + " is WWIV's, and its line 2 names WWIV's own socket, which the door would take "
               "under /FD: in exec mode STDIO WWIV reads that socket itself and the call would hang, so name door.sys on "
               "configuration line 1 there; in DOOR32 mode give /LINEFD=%H in place of /FD");
}

// WWIV gives the time left in seconds; the whole minutes in them count.
int16_t MinutesOfSeconds(int32_t seconds) { return HeldTo<int16_t>(seconds / 60); }

}  // namespace

void GetDoor32Sys() {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(90);
  const DropLines file = ReadDropFile(11, 90, 11, {6, 9});

  s.ConnectSpeed = s.PortSpeed = file.Text(3);
  s.BbsSoftware = file.Text(4);
  s.UserRecord = file.Number(5);
  s.FullName = file.Text(6).empty() ? file.Text(7) : file.Text(6);
  s.Alias = file.Text(7);
  s.SecurityLevel = file.Number32(8);
  bool wwiv = UpperCase(s.BbsSoftware).compare(0, 4, "WWIV") == 0;
  s.StartMinutesLeft = wwiv ? MinutesOfSeconds(file.Number32(9)) : file.Number(9);
  int16_t emulation = file.Number(10);
  s.AnsiMode = s.ColorMode = emulation >= 1 && emulation <= 4;
  s.NodeNumber = std::max<int16_t>(file.Number(11), 1);
  SetUnsaidCallerFields("01-01-80");
  if (CheckingOnly && wwiv) CheckWwivSocket(file.Text(2));
  TakeConnection(file.Number(1), file.Text(2));
}

}  // namespace portal
