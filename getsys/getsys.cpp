// The drop-file dispatch: the kind is known from the end of DropPath alone.
#include "getsys/getsys.h"

#include "platform/platform.h"

namespace portal {

namespace {

// Two files make up this kind: GetDoorSys fills the session first, then GetUserInfo runs over it,
// so values both of them set end as the second leaves them.
void ReadUserInfoWithItsDoorSys() {
  SessionRecord& s = CallerSession;
  s.DropPathSave = s.DropPath;
  // "USERINFO.DAT" is 12 characters long, and DropKindOf has already matched it at the end, so the
  // subtraction cannot wrap. "C:\BBS\USERINFO.DAT" gives "C:\BBS\DOOR.SYS".
  s.DropPath = s.DropPath.substr(0, s.DropPath.size() - 12) + "DOOR.SYS";
  GetDoorSys();
  // Restored before GetUserInfo, so that the session names USERINFO.DAT again.
  s.DropPath = s.DropPathSave;
  GetUserInfo();
}

// GTUSER.BBS names no port and no node: configuration lines 5 and 6 do.
void ReadGtUserWithConfiguredPort(const std::vector<std::string>& extraConfig) {
  SessionRecord& s = CallerSession;
  if (extraConfig.size() >= 1) {
    s.ComPortText = extraConfig[0];
    s.CommPort = DropLineNumber(extraConfig[0]);
  }
  if (extraConfig.size() >= 2) s.NodeNumber = DropLineNumber(extraConfig[1]);
  // The port does not go through ApplyPortText, so 0 or less means port 1 and not a local call;
  // here it is the word LOCAL in the file's speed that makes a call local. Without the
  // configuration lines, a port or node already above 0 is kept.
  if (s.CommPort <= 0) s.CommPort = 1;
  if (s.NodeNumber <= 0) s.NodeNumber = 1;
  GetGtUser();
}

// Synchronet offers kinds the door does not read (XTRN.DAT, CHAIN.TXT,
// DOORFILE.SR): the sysop reads why in the log, the caller that the door stops.
[[noreturn]] void UnknownKind() {
  ConBeep();
  ConWrite(
      "\r\nConfiguration error!  You must specify the path to one of the following:\r\n"
      "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,\r\n"
      "DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS or TRIBBS.SYS\r\n");
  StopDoor(64, TrapLocation,
           DosWrittenPath(CallerSession.DropPath) +
               ": no kind of drop file the door reads; line 1 of the configuration must name one of USERS.SYS, "
               "PCBOARD.SYS, DOOR.SYS, DOOR32.SYS, CALLINFO.BBS, USERINFO.DAT, DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS "
               "or TRIBBS.SYS",
           3);
}

}  // namespace

// The comparison is exact, so a lower-case path gives 0. "DOOR32.SYS" does not end in "DOOR.SYS",
// so the order of those two tests does not matter.
int16_t DropKindOf(const std::string& path) {
  if (EndsWith(path, "PCBOARD.SYS")) return 1;
  if (EndsWith(path, "USERS.SYS")) return 2;
  if (EndsWith(path, "DOOR.SYS")) return 3;
  if (EndsWith(path, "CALLINFO.BBS")) return 4;
  // Searched for, not matched at the end, because the node digit varies; keeping to the last 12
  // characters, the length of "DORINFO1.DEF", leaves the directories out.
  if (path.substr(path.size() > 12 ? path.size() - 12 : 0).find("DORINFO") != std::string::npos) return 6;
  if (EndsWith(path, "SFDOORS.DAT")) return 7;
  if (EndsWith(path, "USERINFO.DAT")) return 8;
  if (EndsWith(path, "GTUSER.BBS")) return 9;
  if (EndsWith(path, "TRIBBS.SYS")) return 10;
  if (EndsWith(path, "DOOR32.SYS")) return 11;
  return 0;
}

// The position in the table is the kind's number, and 5 is blank because DropKindOf never returns
// it. A new kind needs its number there, its name and the upper bound here, and a case in GetSys.
std::string DropKindName(int16_t kind) {
  static const char* const names[] = {"",           "PCBOARD.SYS", "USERS.SYS",    "DOOR.SYS",   "CALLINFO.BBS", "",
                                      "DORINFOx.DEF", "SFDOORS.DAT", "USERINFO.DAT", "GTUSER.BBS", "TRIBBS.SYS",  "DOOR32.SYS"};
  return kind >= 0 && kind <= 11 ? names[kind] : "";
}

void GetSys(const std::vector<std::string>& extraConfig) {
  ErrorTrap trap(11);
  // DropPath must be in upper case by now, or the kind comes out as 0 and the door stops in
  // UnknownKind.
  switch (DropKindOf(CallerSession.DropPath)) {
    case 1: return GetPcboardSys();
    case 2: return GetUsersSys();
    case 3: return GetDoorSys();
    case 4: return GetCallInfo();
    case 6: return GetDorInfo();
    case 7: return GetSfDoors();
    case 8: return ReadUserInfoWithItsDoorSys();
    case 9: return ReadGtUserWithConfiguredPort(extraConfig);
    case 10: return GetTriBbs();
    case 11: return GetDoor32Sys();
    default: UnknownKind();
  }
}

}  // namespace portal
