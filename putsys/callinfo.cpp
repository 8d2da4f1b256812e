// CALLINFO.BBS written back: still to come.
#include "getsys/getsys.h"
#include "putsys/putsys.h"

void PutCallInfo() {}
