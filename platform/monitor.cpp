// The sysop's monitor: the door listens on a unix socket in its folder, and
// `DOOR --monitor` shows there what the local console would show (the screen
// model, status line included) and hands the sysop's keys to the door, where
// they act as the console's. The socket's mode (0600) is what guards it.
//
// Each message is a type byte, a 16-bit length (little-endian) and that many
// bytes. From the door: S a run of cells (start, count, then character and
// attribute for each), W a character CP437 lacks (cell, attribute, UTF-8),
// which follows the run that put '?' there, C the cursor (row, column, shown), B a beep, M a
// sentence, E the end of the call. From the monitor: A attach, T take over
// from another monitor, L what the node is doing, K a key.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/platform.h"

namespace portal {

namespace {

constexpr size_t kMostBehind = 256 * 1024;  // a monitor this far behind is dropped, never waited for
constexpr size_t kMostUnread = 4096;        // a monitor that sends more than this at once is dropped
constexpr size_t kMostKeys = 64;
constexpr uint8_t kDetachKey = 0x1D;        // Ctrl-]
const char* const kDefaultName = "PORTAL.MON";

struct Peer {
  int fd = -1;
  std::string in, out;
};

struct Monitor {
  int listenFd = -1;
  char path[sizeof(sockaddr_un::sun_path)] = {};  // for the removal on a crash as well
  dev_t device = 0;  // the socket the door made there: only that one is removed
  ino_t inode = 0;
  std::string failure;
  Peer pending;   // connected, not yet said what it wants
  Peer attached;
  bool justAttached = false;
  ScreenCell (*shown)[ScreenCols] = nullptr;  // what the monitor shows now
  bool shownValid = false;
  int shownRow = 0, shownCol = 0, shownCursor = -1;
  std::vector<std::string> keys;  // not a deque, which takes 576 bytes when made, in every door
  bool lastKeyFromMonitor = false;
  std::string caller;  // who is on line and the minutes left, for --list
};

Monitor mon;

void Put(std::string& out, uint8_t type, const std::string& payload) {
  out += static_cast<char>(type);
  out += static_cast<char>(payload.size() & 0xFF);
  out += static_cast<char>(payload.size() >> 8);
  out += payload;
}

// One whole message off the front of what came, or false while it is incomplete.
bool Take(std::string& in, uint8_t& type, std::string& payload) {
  if (in.size() < 3) return false;
  size_t length = static_cast<uint8_t>(in[1]) | static_cast<uint8_t>(in[2]) << 8;
  if (in.size() < 3 + length) return false;
  type = static_cast<uint8_t>(in[0]);
  payload = in.substr(3, length);
  in.erase(0, 3 + length);
  return true;
}

void Drop(Peer& peer) {
  if (peer.fd >= 0) close(peer.fd);
  peer = Peer{};
}

// Nothing of the monitor ever waits: what the socket does not take now waits
// in the door, and a monitor too far behind is dropped.
bool Send(Peer& peer) {
  while (!peer.out.empty()) {
    ssize_t n = send(peer.fd, peer.out.data(), peer.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      peer.out.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && peer.out.size() <= kMostBehind) return true;
    Drop(peer);
    return false;
  }
  return true;
}

// What came; false when the peer has gone or sent too much.
bool Receive(Peer& peer) {
  char buf[512];
  for (;;) {
    ssize_t n = recv(peer.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      peer.in.append(buf, static_cast<size_t>(n));
      if (peer.in.size() > kMostUnread) return false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

void SayAndClose(Peer& peer, const std::string& sentence) {
  Put(peer.out, 'M', sentence);
  Send(peer);
  Drop(peer);
}

void Attach(Peer& peer) {
  if (mon.attached.fd >= 0) SayAndClose(mon.attached, "another monitor took this door over");
  mon.attached = std::move(peer);
  peer = Peer{};
  if (!mon.shown) mon.shown = new ScreenCell[ScreenRows][ScreenCols]();
  mon.shownValid = false;
  mon.shownCursor = -1;
  mon.justAttached = true;
}

// The first message says what the connection wants.
void Answer(Peer& peer) {
  uint8_t type = 0;
  std::string payload;
  if (!Take(peer.in, type, payload)) return;
  if (type == 'L') return SayAndClose(peer, mon.caller);
  if (type == 'T' || (type == 'A' && mon.attached.fd < 0)) return Attach(peer);
  if (type == 'A')
    return SayAndClose(peer, "another monitor is attached to this door; " + DosProgramName() + " --monitor --take takes it over");
  Drop(peer);
}

void TakeKeys() {
  uint8_t type = 0;
  std::string payload;
  while (Take(mon.attached.in, type, payload)) {
    if (type != 'K' || payload.empty() || payload.size() > 2 || mon.keys.size() >= kMostKeys) {
      Drop(mon.attached);
      mon.keys.clear();
      return;
    }
    mon.keys.push_back(payload);
  }
}

// Only the door's own user, or root, may watch: the socket's mode says so,
// and the peer is asked too.
bool MayWatch(int fd) {
  struct ucred who = {};
  socklen_t length = sizeof who;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &who, &length) != 0) return false;
  return who.uid == 0 || who.uid == getuid();
}

void Accept() {
  for (;;) {
    int fd = accept4(mon.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    if (!MayWatch(fd)) {
      close(fd);
      continue;
    }
    Drop(mon.pending);  // one that never said what it wants gives way
    mon.pending.fd = fd;
  }
}

bool SamePlace(const ScreenCell& a, const ScreenCell& b) {
  return a.ch == b.ch && a.attr == b.attr && a.wide == b.wide;
}

// The changed cells, in runs; then each character CP437 lacks, which a
// monitor that knows no W shows as the run's '?'.
void PutChanges(std::string& out) {
  std::string run, wide;
  int start = -1;
  auto end = [&] {
    if (start < 0) return;
    std::string payload;
    int count = static_cast<int>(run.size() / 2);
    payload += static_cast<char>(start & 0xFF);
    payload += static_cast<char>(start >> 8);
    payload += static_cast<char>(count & 0xFF);
    payload += static_cast<char>(count >> 8);
    Put(out, 'S', payload + run);
    run.clear();
    start = -1;
  };
  for (int i = 0; i < ScreenRows * ScreenCols; ++i) {
    int r = i / ScreenCols, c = i % ScreenCols;
    ScreenCell cell = ConCell(r + 1, c + 1);
    if (mon.shownValid && SamePlace(cell, mon.shown[r][c])) {
      end();
      continue;
    }
    mon.shown[r][c] = cell;
    if (start < 0) start = i;
    run += static_cast<char>(cell.ch);
    run += static_cast<char>(cell.attr);
    if (cell.wide && cell.wide != ScreenCell::kRightHalf) {
      std::string payload{static_cast<char>(i & 0xFF), static_cast<char>(i >> 8), static_cast<char>(cell.attr)};
      Utf8Append(payload, cell.wide);
      Put(wide, 'W', payload);
    }
  }
  end();
  out += wide;
  mon.shownValid = true;
}

void PutCursor(std::string& out) {
  int cursor = ConCursorShown() ? 1 : 0;
  if (ConRow() == mon.shownRow && ConCol() == mon.shownCol && cursor == mon.shownCursor) return;
  mon.shownRow = ConRow();
  mon.shownCol = ConCol();
  mon.shownCursor = cursor;
  Put(out, 'C', std::string{static_cast<char>(mon.shownRow), static_cast<char>(mon.shownCol), static_cast<char>(cursor)});
}

// A socket that answers is a door's; one that does not was left by a door
// that was killed.
bool SomeoneListens(const sockaddr_un& addr) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool live = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN;
  close(fd);
  return live;
}

// Made 0600 before it listens; a peer that reached it before that is
// still asked who it is.
int Bound(const sockaddr_un& addr) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 && chmod(addr.sun_path, 0600) == 0 &&
      listen(fd, 4) == 0)
    return fd;
  int err = errno;
  close(fd);
  errno = err;
  return -1;
}

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), std::min(path.size(), sizeof addr.sun_path - 1));
  return addr;
}

bool listenTried = false;

// PORTAL_MONITOR, else PORTAL.MON in the door's folder; empty with "off".
std::string SocketPath() {
  std::string path = DosEnviron("PORTAL_MONITOR");
  if (path == "off") return "";
  return path.empty() ? kDefaultName : path;
}

bool FitsAnAddress(const std::string& path) { return path.size() < sizeof mon.path; }

// What stands at the path when it is no socket ("a regular file", "a pipe"
// ...); empty for a socket or nothing.
std::string NoSocketAt(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || S_ISSOCK(st.st_mode)) return "";
  if (S_ISREG(st.st_mode)) return "a regular file";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISLNK(st.st_mode)) return "a link";
  return "a device";
}

std::string NoSocketSentence(const std::string& path, const std::string& what) {
  return path + " is " + what + ", not the monitor's socket, and the door leaves it as it is: the door runs "
                "without a monitor (PORTAL_MONITOR names a path of its own)";
}

// Only the socket this door made, by the file it is: never what was put in its place.
bool OursAt(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == mon.device && st.st_ino == mon.inode;
}

// At the door's first wait, not before: the caller's prompt goes out first.
void Listen() {
  listenTried = true;
  std::string path = SocketPath();
  if (path.empty()) return;
  if (!FitsAnAddress(path)) {
    mon.failure = path + ": too long a path for the monitor's socket; the door runs without a monitor";
    return;
  }
  sockaddr_un addr = AddressOf(path);
  int fd = Bound(addr);  // bind never replaces what stands at the path
  if (fd < 0 && errno == EADDRINUSE) {
    if (std::string what = NoSocketAt(path); !what.empty()) {
      mon.failure = NoSocketSentence(path, what);
      return;
    }
    if (SomeoneListens(addr)) {
      mon.failure = path + ": another door listens there for its monitor; this one runs without a monitor "
                           "(PORTAL_MONITOR names a socket of its own)";
      return;
    }
    unlink(path.c_str());  // a killed door's
    fd = Bound(addr);
  }
  if (fd < 0) {
    mon.failure = path + ": " + std::strerror(errno) + "; the door runs without a monitor";
    return;
  }
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    mon.device = st.st_dev;
    mon.inode = st.st_ino;
  }
  mon.listenFd = fd;
  std::memcpy(mon.path, path.c_str(), path.size() + 1);
}

}  // namespace

std::string MonFailure() {
  if (mon.failure.empty()) return {};  // asked after every wait
  return std::exchange(mon.failure, {});
}

bool MonAttached() { return mon.attached.fd >= 0; }

bool MonJustAttached() { return std::exchange(mon.justAttached, false); }

void MonSetCaller(const std::string& name, int minutesLeft) { mon.caller = name + "\t" + std::to_string(minutesLeft); }

int MonPollFds(struct pollfd* fds) {
  if (!listenTried) Listen();
  int n = 0;
  if (mon.listenFd >= 0) fds[n++] = {mon.listenFd, POLLIN, 0};
  if (mon.pending.fd >= 0) fds[n++] = {mon.pending.fd, POLLIN, 0};
  if (mon.attached.fd >= 0)
    fds[n++] = {mon.attached.fd, static_cast<short>(POLLIN | (mon.attached.out.empty() ? 0 : POLLOUT)), 0};
  return n;
}

void MonService() {
  if (mon.listenFd < 0) return;
  Accept();
  if (mon.pending.fd >= 0) {
    if (Receive(mon.pending)) Answer(mon.pending);
    else Drop(mon.pending);
  }
  if (mon.attached.fd >= 0) {
    if (!Receive(mon.attached)) {
      Drop(mon.attached);
      mon.keys.clear();
      return;
    }
    TakeKeys();
    if (mon.attached.fd >= 0) Send(mon.attached);
  }
}

namespace {

[[gnu::noinline]] void SendChanges(bool beep) {
  std::string& out = mon.attached.out;
  PutChanges(out);
  PutCursor(out);
  if (beep) Put(out, 'B', "");
  Send(mon.attached);
}

}  // namespace

void MonFlush(bool beep) {
  if (mon.attached.fd >= 0) SendChanges(beep);
}

bool MonKeyWaiting() { return !mon.keys.empty(); }

std::string MonReadKey() {
  if (mon.keys.empty()) return {};
  std::string key = std::move(mon.keys.front());
  mon.keys.erase(mon.keys.begin());
  mon.lastKeyFromMonitor = true;
  return key;
}

void MonConsoleKeyRead() { mon.lastKeyFromMonitor = false; }

bool MonLastKeyFromMonitor() { return mon.lastKeyFromMonitor; }

void MonClose() {
  if (mon.attached.fd >= 0) {
    Put(mon.attached.out, 'E', "");
    Send(mon.attached);
    Drop(mon.attached);
  }
  Drop(mon.pending);
  if (mon.listenFd < 0) return;
  close(mon.listenFd);
  mon.listenFd = -1;
  if (OursAt(mon.path)) unlink(mon.path);
}

void MonEmergencyRemove() {
  if (mon.listenFd >= 0 && OursAt(mon.path)) unlink(mon.path);  // lstat and unlink are async-signal-safe
}

// ---- the door's --monitor: the sysop's side ----

namespace {

int Fail(const std::string& sentence) {
  std::fprintf(stderr, "%s\n", sentence.c_str());
  return 1;
}

// A folder holds its door's socket; anything else is the socket's own path.
std::string SocketOf(const std::string& where) {
  struct stat st;
  if (stat(where.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return where + "/" + kDefaultName;
  return where;
}

int Connected(const std::string& path) {
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  sockaddr_un addr = AddressOf(path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  int err = errno;
  if (fd >= 0) close(fd);
  errno = err;
  return -1;
}

// A door may listen where the sysop may not reach it: that is said as it is.
std::string NotConnected(const std::string& path, int err) {
  struct stat st;
  if (err != EACCES) return path + ": no door listens there (" + std::strerror(err) + ")";
  if (stat(path.c_str(), &st) != 0)
    return path + ": a folder on the way is closed to you (" + std::strerror(err) +
           "): run the monitor as the door's user or as root";
  const passwd* owner = getpwuid(st.st_uid);
  std::string user = owner ? owner->pw_name : "user " + std::to_string(st.st_uid);
  return path + ": the socket is " + user + "'s, not yours: run the monitor as " +
         (st.st_uid == 0 ? std::string("root") : user + " or as root");
}

bool SendAll(int fd, const std::string& data) {
  for (size_t done = 0; done < data.size();) {
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The PC's characters as the sysop's terminal shows them; a control
// character in a caller's name is shown as ^X, never sent to the terminal.
std::string Printable(const std::string& pc) {
  std::string out;
  for (char c : DosControlsShown(pc)) out += static_cast<uint8_t>(c) < 0x80 ? std::string(1, c) : ConUnicode(static_cast<uint8_t>(c));
  return out;
}

int List(const std::vector<std::string>& places) {
  for (const std::string& place : places) {
    int fd = Connected(SocketOf(place));
    if (fd < 0) continue;
    std::string ask;
    Put(ask, 'L', "");
    std::string in;
    char buf[256];
    if (SendAll(fd, ask))
      for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) in.append(buf, static_cast<size_t>(n));
    close(fd);
    uint8_t type = 0;
    std::string said;
    if (!Take(in, type, said) || type != 'M') continue;
    size_t tab = said.find('\t');
    std::printf("%s: %s, %s minutes left\n", place.c_str(), Printable(said.substr(0, tab)).c_str(),
                tab == std::string::npos ? "?" : said.substr(tab + 1).c_str());
  }
  return 0;
}

void Apply(uint8_t type, const std::string& payload) {
  if (type == 'S' && payload.size() >= 4) {
    int start = static_cast<uint8_t>(payload[0]) | static_cast<uint8_t>(payload[1]) << 8;
    int count = static_cast<uint8_t>(payload[2]) | static_cast<uint8_t>(payload[3]) << 8;
    for (int i = 0; i < count && 4 + 2 * static_cast<size_t>(i) + 1 < payload.size(); ++i) {
      int at = start + i;
      if (at >= ScreenRows * ScreenCols) break;
      ConPutText(at / ScreenCols + 1, at % ScreenCols + 1, payload.substr(4 + 2 * i, 1),
                 static_cast<uint8_t>(payload[4 + 2 * i + 1]));
    }
  } else if (type == 'W' && payload.size() > 3) {
    int at = static_cast<uint8_t>(payload[0]) | static_cast<uint8_t>(payload[1]) << 8;
    size_t next = 3;
    int32_t cp = Utf8Decode(payload, next);
    if (cp > 0 && at < ScreenRows * ScreenCols)
      ConPutWide(at / ScreenCols + 1, at % ScreenCols + 1, static_cast<char32_t>(cp), static_cast<uint8_t>(payload[2]));
  } else if (type == 'C' && payload.size() == 3) {
    ConLocate(payload[0], payload[1]);
    ConShowCursor(payload[2] != 0);
  } else if (type == 'B') {
    ConBeep();
  }
}

// The door's screen on the sysop's terminal until the door ends, the sysop
// presses Ctrl-], or the terminal goes.
int Watch(int fd) {
  std::string in;
  for (;;) {
    struct pollfd fds[3] = {{fd, POLLIN, 0}, {ConKeyFd(), ConWaitEvents(), 0}, {CommEventFd(), POLLIN, 0}};
    poll(fds, 3, -1);
    if (fds[2].revents) CommTakeEvent();
    if (fds[1].revents & POLLOUT) ConFlush();  // the sysop's terminal takes what waited for it
    if (CommEventRaised()) return 0;  // the sysop's terminal hung up, or a signal
    if (fds[0].revents) {
      char buf[8192];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return 0;
      in.append(buf, static_cast<size_t>(n));
      uint8_t type = 0;
      std::string payload;
      while (Take(in, type, payload)) {
        if (type == 'E') return 0;
        if (type == 'M') {
          ConDetach();
          return Fail(payload);
        }
        Apply(type, payload);
      }
      ConFlush();
    }
    for (std::string key = ConReadKey(); !key.empty(); key = ConReadKey()) {
      if (key.size() == 1 && static_cast<uint8_t>(key[0]) == kDetachKey) return 0;
      std::string message;
      Put(message, 'K', key);
      if (!SendAll(fd, message)) return 0;
    }
  }
}

}  // namespace

[[gnu::cold]] int MonitorMain(const std::vector<std::string>& args) {
  std::vector<std::string> places;
  bool list = false, take = false;
  for (const std::string& a : args) {
    if (a == "--list") list = true;
    else if (a == "--take") take = true;
    else places.push_back(a);
  }
  if (list) return List(places);
  if (places.size() != 1) return Fail(DosProgramName() + " --monitor NODE_FOLDER (or the socket's path), or --list FOLDER...");
  std::string path = SocketOf(places[0]);
  int fd = Connected(path);
  if (fd < 0) return Fail(NotConnected(path, errno));
  ConAttach(true);
  int rows = 0, cols = 0;
  if (!ConAttached() || !ConTerminalSize(rows, cols)) {
    close(fd);
    return Fail(DosProgramName() + " --monitor needs a terminal to show the door on");
  }
  if (rows < ScreenRows || cols < ScreenCols) {
    ConDetach();
    close(fd);
    return Fail(DosProgramName() + " --monitor needs a terminal of at least 80 columns and 25 rows; this one has " +
                std::to_string(cols) + " by " + std::to_string(rows));
  }
  std::string hello;
  Put(hello, take ? 'T' : 'A', "");
  int code = SendAll(fd, hello) ? Watch(fd) : 1;
  close(fd);
  ConDetach();
  return code;
}

MonitorCheck MonWouldListen() {
  std::string bound = SocketPath(), path = bound;  // bound as the door binds it, path for the sysop
  if (bound.empty()) return {"none (PORTAL_MONITOR=off)", ""};
  bool inFolder = DosEnviron("PORTAL_MONITOR").empty();
  if (path[0] != '/') {
    char here[PATH_MAX];
    if (getcwd(here, sizeof here)) path = std::string(here) + "/" + path;
  }
  if (!FitsAnAddress(bound))
    return {"", path + " is too long a path for a socket: the door would run without a monitor; set PORTAL_MONITOR to a shorter one"};
  std::string folder = path.substr(0, path.rfind('/') + 1);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return {"", "the folder " + folder + " for the monitor's socket does not exist: the door would run without a monitor; create it"};
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return {"", "the folder " + folder + " for the monitor's socket is not writable (" + std::strerror(errno) +
                "): the door would run without a monitor; give the door's user write access to it"};
  if (std::string what = NoSocketAt(bound); !what.empty()) return {"", NoSocketSentence(path, what)};
  if (SomeoneListens(AddressOf(bound)))
    return {"", path + ": a door listens there now; a second door would run without a monitor, so give each node a PORTAL_MONITOR of its own"};
  if (!inFolder) return {path + " (PORTAL_MONITOR), attached with " + DosProgramName() + " --monitor " + path, ""};
  return {path + ", attached with " + DosProgramName() + " --monitor " + folder.substr(0, folder.size() - 1) +
              " (a run script's PORTAL_MONITOR names another)",
          ""};
}

}  // namespace portal
