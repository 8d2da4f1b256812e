// SFDOORS.DAT read into the session and written back: still to come.
#include "tests/fake/session_fixture.h"
