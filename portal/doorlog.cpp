// The door's own log: time-stamped lines for the sysop, one write each, so
// that the nodes' lines never interleave.
#include "platform/platform.h"
#include "portal/session.h"

namespace portal {

void OpenDoorLog(const std::string& path) {
  CallerSession.DoorLogPath = path;
  CallerSession.DoorLogFailed = false;
}

void DoorLog(const std::string& text) {
  SessionRecord& s = CallerSession;
  ErrorTrap trap(9934);
  if (s.DoorLogPath.empty()) return;
  std::string date = DosDate();  // mm-dd-yyyy
  std::string line = date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2) + " " + DosTime() +
                     " node " + std::to_string(s.NodeNumber) + "  " + VisibleControls(Utf8FromFile(text));
  try {
    DosAppendLine(s.DoorLogPath, line);
  } catch (const RuntimeError& e) {
    // Once: a log that cannot be written would say so at every line.
    if (s.DoorLogFailed == 0) LogFailure(e.number, TrapLocation, e.detail + " (the door's log)");
    s.DoorLogFailed = true;
  }
}

}  // namespace portal
