// CALLINFO.BBS: still to come.
#include "getsys/getsys.h"

void GetCallInfo() {}
