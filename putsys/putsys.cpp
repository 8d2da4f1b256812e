// The write-back dispatch: the writer of the kind that was read.
#include "putsys/putsys.h"

#include "platform/platform.h"
#include "portal/session.h"

namespace portal {

namespace {

bool WrittenBack(int16_t kind) { return kind >= 1 && kind <= 10 && kind != 5 && kind != 9; }

}  // namespace

// A BBS that removed the drop file has ended the call and moved on: a file
// written now would be another caller's stale data for the next door.
[[gnu::cold]] void PutSys() {
  const SessionRecord& s = CallerSession;
  if (WrittenBack(s.DropType) && DosNothingAt(s.DropPath))
    return LogNote(DosWrittenPath(s.DropPath) + ": the BBS removed it before the door wrote it back; nothing was written back");
  switch (s.DropType) {
    case 1: return PutPcboardSys();
    case 2: return PutUsersSys();
    case 3: return PutDoorSys();
    case 4: return PutCallInfo();
    case 5: return;  // not used
    case 6: return PutDorInfo();
    case 7: return PutSfDoors();
    case 8: return PutUserInfo();  // the DOOR.SYS read beside it stays untouched
    case 9: return;                // GTUSER.BBS is read only
    case 10: return PutTriBbs();
    case 11: return;  // BBSes do not read DOOR32.SYS back
    default:
      ErrorBanner("Error writing System File!!", 0x0F);
      DosPause(4, false);
  }
}

}  // namespace portal
