// DOOR32.SYS: 11 lines, read only. Line 2 may name the descriptor of the
// caller's connection, which the door then takes as its line.
#include <algorithm>

#include "getsys/getsys.h"
#include "platform/platform.h"

namespace {

// Line 2 as a descriptor; -1 unless it is digits alone (-1, blank and text name none).
int HandleOf(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  return DropLineNumber32(text);
}

// What each comm type hands over; type 0 (and any other) says nothing, so either fits.
std::string WantedKind(int16_t type) {
  if (type == 2) return "a socket";
  if (type == 1) return "a terminal";
  return "a socket or a terminal";
}

bool Fits(int16_t type, const std::string& kind) {
  bool socket = kind == "a socket", terminal = kind == "a terminal";
  if (type == 2) return socket;
  if (type == 1) return terminal;
  return socket || terminal;
}

void HandOver(int16_t type, int fd, const std::string& kind) {
  SessionRecord& s = CallerSession;
  if (!Fits(type, kind))
    DosFail(68, s.DropPath + ": line 2 hands over descriptor " + std::to_string(fd) + ", which is " + kind + ", not " +
                    WantedKind(type));
  DosSetSetting("PORTAL_LINE", "");
  DosSetSetting("PORTAL_LINE_FD", std::to_string(fd));
  s.FossilMode = true;
  s.CommPort = 1;
}

// An open handle that is not the door's own console is the caller's line. Without
// one, type 0 is a local call unless the command line handed a line over.
void TakeConnection(int16_t type, const std::string& handleText) {
  SessionRecord& s = CallerSession;
  int fd = HandleOf(handleText);
  std::string kind = DosDescriptorKind(fd);
  if (kind != "closed" && !ConOwnsFd(fd)) return HandOver(type, fd, kind);
  s.CommPort = 1;
  if (s.FossilMode == 1 || type == 1 || type == 2) return;
  s.CommPort = 0;
  s.ConnectSpeed = "LOCAL";
}

// WWIV gives the time left in seconds; the whole minutes in them count.
int16_t MinutesOfSeconds(int32_t seconds) { return HeldTo<int16_t>(seconds / 60); }

}  // namespace

void GetDoor32Sys() {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(90);
  const DropLines file = ReadDropFile(11, 90, 11);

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
  TakeConnection(file.Number(1), file.Text(2));
}
