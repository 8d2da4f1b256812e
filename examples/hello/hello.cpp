// Hello: a whole door in a few lines. It greets the caller by name, waits
// half a minute for a key, says which key it was and goes back to the BBS.
//
// Build it against the installed kit:
//     c++ -std=c++20 hello.cpp $(pkg-config --cflags --libs portalkit) -o hello
// Run it as a BBS would, with a configuration file whose first line names
// the drop file (see the kit's guide), or on your own terminal:
//     ./hello door.cfg /FD
//     ./hello LOCAL
#include <portalkit/portalkit.h>

namespace {

void Hello() {
  portal::SessionRecord& call = portal::CallerSession;
  call.DoorName = "Hello";
  call.DoorVersion = "1.0";
  portal::InitDoor();  // the drop file read, the caller's line opened, the watch started

  portal::ClrScr(0);
  portal::Show("Hello, ", 7);
  portal::ShowVerbatim(call.FullName, 14);  // a name is the caller's text: no markup
  portal::ShowLine("!");
  portal::ShowLine("You have ^" + std::to_string(call.MinutesLeft) + "^ minutes left on |" + call.BbsName + "|.");
  portal::NewLine(1);
  portal::Show("Press any key: ");

  portal::DoorKey key = portal::GetKey(30 * 1000);
  portal::NewLine(1);
  if (key.name == portal::KeyName::kNone) portal::ShowLine("No key in half a minute.");
  else portal::ShowLine("You pressed @" + portal::KeyLabel(key) + "@.");

  portal::EndDoor("Y");  // goodbye, the drop file written back, the line given back
}

}  // namespace

int main(int argc, char** argv) {
  portal::PlatformStart(argc, argv);
  return portal::RunDoor(Hello);
}
