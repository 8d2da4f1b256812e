// The process-wide session record.
#include "portal/session.h"

SessionRecord CallerSession;
