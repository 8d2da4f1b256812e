// GTUSER.BBS: still to come.
#include "getsys/getsys.h"

void GetGtUser() {}
