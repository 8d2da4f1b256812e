// USERINFO.DAT: still to come.
#include "getsys/getsys.h"

void GetUserInfo() {}
