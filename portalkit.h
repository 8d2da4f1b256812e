// PortalKit, a framework for BBS doors: everything a door may call.
// Every name is in namespace portal; every macro begins with PORTALKIT_.
#pragma once

#define PORTALKIT_VERSION "1.3.0"
#define PORTALKIT_VERSION_MAJOR 1
#define PORTALKIT_VERSION_MINOR 3
#define PORTALKIT_VERSION_PATCH 0
// 0xMMmmpp, for comparisons in the preprocessor.
#define PORTALKIT_VERSION_NUMBER 0x010300

#include "portal/session.h"
#include "platform/platform.h"
#include "display/display.h"
#include "getsys/getsys.h"
#include "putsys/putsys.h"
