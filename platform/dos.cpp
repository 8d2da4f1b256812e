// Process services: the command line, the environment, the DOS version.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "platform/platform.h"

namespace portal {

namespace {

std::string commandTail;
const char* programPath = nullptr;  // argv[0] of the process, as it was started
std::map<std::string, std::string> settings;  // the command line's, over the environment's

}  // namespace

void DosFail(int16_t number, const std::string& detail) { throw RuntimeError{number, detail}; }

void DosKeepArguments(int argc, char** argv) {
  if (!programPath && argc > 0) programPath = argv[0];  // the first call's: later ones may be shifted
  commandTail.clear();
  settings.clear();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandTail += ' ';
    commandTail += argv[i];
  }
}

std::string DosCommandTail() { return commandTail; }

std::string DosControlsShown(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == 0x7F) out += std::string("^") + static_cast<char>(b ^ 0x40);
    else out += c;
  }
  return out;
}

std::string DosProgramName() {
  std::string path = programPath ? programPath : "door";
  return path.substr(path.rfind('/') + 1);
}

std::string DosEnviron(const std::string& name) {
  auto set = settings.find(name);
  // A setting stored as empty still hides the environment's value; DosSettingGiven tells it from
  // one not given.
  if (set != settings.end()) return set->second;
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

void DosSetSetting(const std::string& name, const std::string& value) { settings[name] = value; }

bool DosSettingGiven(const std::string& name) { return settings.count(name) != 0; }

namespace {

// A socket the door can talk on is a connected stream; a listener or a
// datagram socket only looks like a line.
std::string SocketKind(int fd) {
  int type = 0, listening = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return "a socket";
  if (type == SOCK_DGRAM) return "a datagram socket";
  if (type != SOCK_STREAM) return "a packet socket";
  // getsockopt overwrites length with the size it returned, so it is set again before the second
  // call.
  length = sizeof listening;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening) return "a listening socket";
  return "a socket";
}

}  // namespace

std::string DosDescriptorKind(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return "closed";
  if (S_ISSOCK(st.st_mode)) return SocketKind(fd);
  // Terminals are character devices too, so isatty separates them from the likes of /dev/null.
  if (S_ISCHR(st.st_mode)) return isatty(fd) ? "a terminal" : "a device";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (S_ISREG(st.st_mode)) return "a file";
  return "something else";
}

int DosMajorVersion() { return 7; }

bool DosSameFile(int a, int b) {
  struct stat sa, sb;
  // A descriptor that is not open matches nothing, not even itself.
  if (a < 0 || b < 0 || fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  // Two device nodes can differ in inode yet name one device, so the device number decides.
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace portal
