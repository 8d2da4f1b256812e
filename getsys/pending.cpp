// USERS.SYS, whose reader and writer are still to come.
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

void GetUsersSys() { NotYet("USERS.SYS"); }
void PutUsersSys() {}
