// TRIBBS.SYS: still to come.
#include "getsys/getsys.h"

void GetTriBbs() {}
