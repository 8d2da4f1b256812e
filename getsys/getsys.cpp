// The drop-file dispatch: the kind is known from the end of DropPath alone.
#include "getsys/getsys.h"

#include "platform/platform.h"

namespace {

void ReadUserInfoWithItsDoorSys() {
  SessionRecord& s = CallerSession;
  s.DropPathSave = s.DropPath;
  s.DropPath = s.DropPath.substr(0, s.DropPath.size() - 12) + "DOOR.SYS";
  GetDoorSys();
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
  if (s.CommPort <= 0) s.CommPort = 1;
  if (s.NodeNumber <= 0) s.NodeNumber = 1;
  GetGtUser();
}

[[noreturn]] void UnknownKind() {
  ConBeep();
  ConWrite(
      "\r\nConfiguration error!  You must specify the path to one of the following:\r\n"
      "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,\r\n"
      "DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS or TRIBBS.SYS\r\n");
  DosPause(3, false);
  DosEnd();
}

}  // namespace

void GetSys(const std::vector<std::string>& extraConfig) {
  const std::string& path = CallerSession.DropPath;
  ErrorTrap trap(11);
  if (EndsWith(path, "PCBOARD.SYS")) return GetPcboardSys();
  trap.Step(12);
  if (EndsWith(path, "USERS.SYS")) return GetUsersSys();
  trap.Step(13);
  if (EndsWith(path, "DOOR.SYS")) return GetDoorSys();
  trap.Step(14);
  if (EndsWith(path, "CALLINFO.BBS")) return GetCallInfo();
  trap.Step(16);
  if (path.substr(path.size() > 12 ? path.size() - 12 : 0).find("DORINFO") != std::string::npos) return GetDorInfo();
  trap.Step(17);
  if (EndsWith(path, "SFDOORS.DAT")) return GetSfDoors();
  trap.Step(18);
  if (EndsWith(path, "USERINFO.DAT")) return ReadUserInfoWithItsDoorSys();
  trap.Step(19);
  if (EndsWith(path, "GTUSER.BBS")) return ReadGtUserWithConfiguredPort(extraConfig);
  trap.Step(21);
  if (EndsWith(path, "TRIBBS.SYS")) return GetTriBbs();
  UnknownKind();
}
