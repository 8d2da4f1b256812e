// DORINFOx.DEF: still to come.
#include "getsys/getsys.h"

void GetDorInfo() {}
