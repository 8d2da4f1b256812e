// The process-wide session record.
#include "portal/session.h"

namespace portal {

SessionRecord CallerSession;

}  // namespace portal
