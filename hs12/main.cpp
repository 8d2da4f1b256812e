// Handle Switch: the entry point.
#include "platform/platform.h"
#include "portal/session.h"

int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  CallerSession.DoorName = "Handle Switch";
  CallerSession.DoorVersion = "1.2";
  DosEnd();
}
