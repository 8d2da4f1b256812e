// DOOR32.SYS read into the session: still to come.
#include "tests/fake/session_fixture.h"
