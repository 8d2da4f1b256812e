// SFDOORS.DAT: still to come.
#include "getsys/getsys.h"

void GetSfDoors() {}
