// DOOR32.SYS: still to come.
#include "getsys/getsys.h"

void GetDoor32Sys() {}
