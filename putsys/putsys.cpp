// The write-back dispatch: the writer of the kind that was read.
#include "putsys/putsys.h"

#include "platform/platform.h"
#include "portal/session.h"

namespace portal {

void PutSys() {
  switch (CallerSession.DropType) {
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
