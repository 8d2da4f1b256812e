// The process-wide session record.
#include "portal/session.h"

#include "portalkit.h"

namespace portal {

SessionRecord CallerSession;

const char* KitVersion() { return PORTALKIT_VERSION; }

}  // namespace portal
