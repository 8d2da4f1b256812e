// Drop-file kinds whose readers and writers are still to come.
#include "getsys/getsys.h"
#include "platform/platform.h"
#include "putsys/putsys.h"

namespace {

[[noreturn]] void NotYet(const char* kind) {
  ConBeep();
  ConWrite(std::string("\r\n") + kind + " drop files are not supported by this version.\r\n");
  DosPause(3, false);
  DosEnd();
}

}  // namespace

void GetPcboardSys() { NotYet("PCBOARD.SYS"); }
void GetUsersSys() { NotYet("USERS.SYS"); }
void GetCallInfo() { NotYet("CALLINFO.BBS"); }
void GetDorInfo() { NotYet("DORINFOx.DEF"); }
void GetSfDoors() { NotYet("SFDOORS.DAT"); }
void GetUserInfo() { NotYet("USERINFO.DAT"); }
void GetGtUser() { NotYet("GTUSER.BBS"); }
void GetTriBbs() { NotYet("TRIBBS.SYS"); }
void PutPcboardSys() {}
void PutUsersSys() {}
void PutCallInfo() {}
void PutDorInfo() {}
void PutSfDoors() {}
void PutUserInfo() {}
void PutTriBbs() {}
