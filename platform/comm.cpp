// The caller's line: a serial device, or the connection the BBS hands over,
// behind the six operations of the serial kit. Nothing here blocks except a
// write to a full line, which waits in poll for it to drain while the
// framework's watch may end the call.
#include <arpa/inet.h>
#include <fcntl.h>
#include <limits.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/platform.h"

namespace portal {

namespace {

constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t OPT_ECHO = 1, OPT_SGA = 3;
// The most the door reads ahead, on the stack: more would deepen it by
// pages. What the door cannot use yet waits in the kernel.
constexpr size_t kReadChunk = 1024;
constexpr size_t kSendAtOnce = 4096;
constexpr int64_t kLongestOpenSubnegotiationMs = 2000;  // left open longer, it gives the caller's keys back
constexpr int kAnswerSeconds = 10;  // how long the door waits for the BBS to take its connection

struct SavedFd {
  int fd = -1;
  bool termiosValid = false;
  struct termios termios;
};

// How one direction of the line is used without ever waiting in read or
// write. What the BBS handed over shares its file status flags with the BBS,
// so they are never changed: a socket is used with MSG_DONTWAIT, a terminal
// or pipe through a descriptor of the door's own on the same file, or, when
// that cannot be opened, only once poll says it is ready.
enum class Access { kPlain, kSocket, kPolled };

struct Side {
  int fd = -1;
  Access access = Access::kPlain;
  bool closedAtClose = false;  // opened by the door for this line alone
};

struct Line {
  bool open = false;       // a port was opened (port number not 0)
  Side in, out;
  bool serial = false;     // a serial device, not a handed-over connection
  bool modemLines = false; // DCD can be read
  bool telnet = false;     // IAC sequences are consumed
  bool negotiate = false;  // full telnet: options answered, 0xFF doubled
  bool lfIsEnter = false;  // a pipe from a cooked terminal: a lone LF is Enter
  bool hungUp = false;
  bool lastWasCr = false;
  SavedFd savedIn, savedOut;
  // Buffers of a fixed size, made when the line opens: a key in and its echo
  // out then move no memory, and on the heap they share its pages. What one
  // read takes in never grows, as telnet's bytes and NULs are dropped.
  std::unique_ptr<uint8_t[]> rx;
  size_t rxLen = 0, rxPos = 0;
  std::unique_ptr<char[]> tx;  // sent by the door, not yet written
  size_t txLen = 0;
  bool drained = false;  // the last read took all the kernel held: the next one is left to the wait in poll
  bool justReadNothing = false;  // the carrier test read nothing, or left it to the wait: the next read may be saved
  enum TelnetState { kData, kIac, kOption, kSub, kSubIac } telnetState = kData;
  uint8_t telnetCommand = 0;
  int64_t subSince = 0;  // when the subnegotiation began
  bool answered[4][256] = {};
};

Line line;
volatile sig_atomic_t eventRaised = 0;
// Readable while an ending signal waits to be taken: the door holds them
// from its start, so one that comes between a wait's look at the event and
// its poll still ends the poll.
int signalFd = -1;
std::string lineFailure;  // why the last open failed, until the framework asks
bool spoken = false;      // the door has written to the caller: a line opened again keeps it
bool (*callOver)() = nullptr;  // the framework's watch, asked while a write waits

// The connection the door opened to the BBS outlives a port refresh: closing
// it would hang the caller up. The process's end closes it.
struct Connection {
  std::string address;
  int fd = -1;
} connection;

speed_t SpeedOf(const std::string& text) {
  static const struct {
    long rate;
    speed_t code;
  } kRates[] = {{300, B300},       {1200, B1200},     {2400, B2400},     {4800, B4800},
                {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
  char* end = nullptr;
  long rate = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) return 0;
  for (const auto& r : kRates)
    if (r.rate == rate) return r.code;
  return 0;
}

int64_t NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Keeps the terminal's modes, to give them back at close.
void Remember(SavedFd& saved, int fd, bool socket) {
  saved.fd = fd;
  saved.termiosValid = !socket && tcgetattr(fd, &saved.termios) == 0;  // a terminal only
  if (saved.termiosValid) DosGuardTerminals();
}

// when: TCSADRAIN normally; TCSANOW from a signal handler, which must not wait.
void GiveBack(const SavedFd& saved, bool keepCarrier, int when) {
  if (saved.fd < 0) return;
  if (saved.termiosValid) {
    struct termios t = saved.termios;
    if (keepCarrier) t.c_cflag &= ~HUPCL;  // closing must not hang the caller up
    tcsetattr(saved.fd, when, &t);
  }
}

void MakeRaw(const SavedFd& saved, const std::string& portSpeed, int16_t flowMode, bool serial) {
  if (!saved.termiosValid) return;
  struct termios t = saved.termios;
  cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (serial) {
    t.c_cflag |= CREAD | CLOCAL | CS8;
    t.c_cflag &= ~(HUPCL | CSTOPB | PARENB);
    if (flowMode & 2) t.c_cflag |= CRTSCTS;
    if (flowMode & 1) t.c_iflag |= IXON | IXOFF;
    if (speed_t speed = SpeedOf(portSpeed)) cfsetspeed(&t, speed);
  }
  tcsetattr(saved.fd, TCSANOW, &t);
}

// The way to use a descriptor the BBS handed over, which stays as it is;
// known: what it is, when the door has looked already.
Side Borrow(int fd, const struct stat* known) {
  struct stat looked;
  const struct stat* st = known ? known : fstat(fd, &looked) == 0 ? &looked : nullptr;
  if (st && S_ISSOCK(st->st_mode)) return {fd, Access::kSocket, false};
  if (st && S_ISREG(st->st_mode)) return {fd, Access::kPlain, false};  // never waits; read on from where it is
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  int mine = open(path.c_str(), (fcntl(fd, F_GETFL) & O_ACCMODE) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (mine >= 0) return {mine, Access::kPlain, true};
  return {fd, Access::kPolled, false};
}

bool Ready(int fd, short events) {
  struct pollfd pfd = {fd, events, 0};
  return poll(&pfd, 1, 0) > 0;
}

ssize_t ReadSome(uint8_t* buf, size_t size) {
  const Side& in = line.in;
  if (in.access == Access::kSocket) return recv(in.fd, buf, size, MSG_DONTWAIT);
  if (in.access == Access::kPolled && !Ready(in.fd, POLLIN)) {
    errno = EAGAIN;
    return -1;
  }
  return read(in.fd, buf, size);
}

// A pipe that poll calls writable takes PIPE_BUF bytes without waiting.
[[gnu::noinline]] ssize_t WriteToFile(const char* data, size_t size) {
  const Side& out = line.out;
  if (out.access == Access::kPolled) {
    if (!Ready(out.fd, POLLOUT)) {
      errno = EAGAIN;
      return -1;
    }
    size = std::min<size_t>(size, PIPE_BUF);
  }
  return write(out.fd, data, size);
}

// Most writes go to a socket: that case stays small enough to be inlined.
ssize_t WriteSome(const char* data, size_t size) {
  if (line.out.access == Access::kSocket) return send(line.out.fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  return WriteToFile(data, size);
}

void LoseCarrier() {
  line.hungUp = true;
  eventRaised = 1;
}

void WriteRaw(const char* data, size_t size);

void Answer(uint8_t command, uint8_t option) {
  if (line.answered[command - WILL][option]) return;  // never answer the same twice
  line.answered[command - WILL][option] = true;
  uint8_t reply;
  if (command == DO) reply = (option == OPT_ECHO || option == OPT_SGA) ? 0 : WONT;
  else if (command == WILL) reply = option == OPT_SGA ? DO : DONT;
  else if (command == DONT) reply = WONT;
  else reply = option == OPT_SGA ? DONT : 0;
  if (!reply) return;
  CommFlush();  // what the door sent before goes first
  const char answer[] = {static_cast<char>(IAC), static_cast<char>(reply), static_cast<char>(option)};
  WriteRaw(answer, sizeof answer);
}

void Keep(uint8_t b) {
  if (line.lfIsEnter) {
    bool afterCr = line.lastWasCr;
    line.lastWasCr = b == '\r';
    if (b == '\n') {
      if (afterCr) return;
      b = '\r';
    }
  }
  if (b != 0) line.rx[line.rxLen++] = b;  // 0 means "nothing" to the framework
}

void Take(uint8_t b);

// A subnegotiation is dropped whole, however long, up to its IAC SE; one
// left open must not swallow the caller's keys for good: after a while what
// comes is the caller's again.
void InSubnegotiation(uint8_t b) {
  if (NowMs() - line.subSince > kLongestOpenSubnegotiationMs) {
    line.telnetState = Line::kData;
    return Take(b);
  }
  if (line.telnetState == Line::kSub) line.telnetState = b == IAC ? Line::kSubIac : Line::kSub;
  else line.telnetState = b == SE ? Line::kData : Line::kSub;  // IAC IAC is a 255 of its own
}

void Take(uint8_t b) {
  if (!line.telnet) return Keep(b);
  switch (line.telnetState) {
    case Line::kData:
      if (b == IAC) line.telnetState = Line::kIac;
      else Keep(b);
      break;
    case Line::kIac:
      line.telnetState = Line::kData;
      if (b == IAC) {
        Keep(b);
      } else if (b == SB) {
        line.telnetState = Line::kSub;
        line.subSince = NowMs();
      }
      else if (b >= WILL) {
        line.telnetCommand = b;
        line.telnetState = Line::kOption;
      }
      break;
    case Line::kOption:
      if (line.negotiate) Answer(line.telnetCommand, b);
      line.telnetState = Line::kData;
      break;
    case Line::kSub:
    case Line::kSubIac:
      InSubnegotiation(b);
      break;
  }
}

// Reads what the caller has sent, without waiting, once what was read
// before is used up. After a read that took all there was, the next pass
// has nothing to read: the door waits in poll before it reads again, and
// poll tells of the next key and of a hang-up alike.
void Fill() {
  if (line.in.fd < 0 || line.hungUp || line.rxPos < line.rxLen) return;
  line.rxLen = line.rxPos = 0;
  if (std::exchange(line.drained, false)) {
    line.justReadNothing = true;
    return;
  }
  uint8_t buf[kReadChunk];
  ssize_t n = ReadSome(buf, sizeof buf);
  line.justReadNothing = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  line.drained = n > 0 && static_cast<size_t>(n) < sizeof buf;
  if (n > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      uint8_t b = buf[i];
      // Plain keys, by far the most, go straight in.
      if (b != 0 && b != IAC && line.telnetState == Line::kData && !line.lfIsEnter) line.rx[line.rxLen++] = b;
      else Take(b);
    }
  } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    line.hungUp = true;
  }
}

bool DcdDown() {
  int bits = 0;
  return line.modemLines && ioctl(line.in.fd, TIOCMGET, &bits) == 0 && !(bits & TIOCM_CAR);
}

// A caller who reads nothing while the call runs out is given up as one who
// hung up: the rest is dropped, and the framework ends the call.
void WaitToWrite(const char* data, size_t size, size_t done);

void WriteRaw(const char* data, size_t size) {
  if (line.hungUp || size == 0) return;
  ssize_t n = WriteSome(data, size);  // most writes are taken whole at once
  if (n > 0 && static_cast<size_t>(n) == size) return;
  WaitToWrite(data, size, n > 0 ? static_cast<size_t>(n) : 0);
}

[[gnu::noinline]] void WaitToWrite(const char* data, size_t size, size_t done) {
  int64_t askAt = 0;  // read from the clock only when the line is full
  while (done < size && !line.hungUp) {
    ssize_t n = WriteSome(data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (askAt == 0) askAt = NowMs() + 1000;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return LoseCarrier();
    if (eventRaised) return;  // a signal asks the door to end: stop waiting
    // The line is full: wait for the caller to take it, and watch for a hang-up.
    struct pollfd pfd[2] = {{line.out.fd, POLLOUT, 0}, {CommEventFd(), POLLIN, 0}};
    if (eventRaised) return;
    int r = poll(pfd, 2, static_cast<int>(std::clamp<int64_t>(askAt - NowMs(), 0, 1000)));
    if (pfd[1].revents) CommTakeEvent();
    if (r > 0 && (pfd[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return LoseCarrier();
    if (line.serial && DcdDown()) return LoseCarrier();
    if (NowMs() < askAt) continue;
    if (callOver && callOver()) return LoseCarrier();
    askAt = NowMs() + 1000;
  }
}

// Whether the wait for the BBS goes on; lineFailure says why not.
bool StillWaiting(int64_t deadline) {
  if (eventRaised) lineFailure = "asked to end before the BBS answered";
  else if (NowMs() >= deadline) lineFailure = "no answer within " + std::to_string(kAnswerSeconds) + " seconds";
  else return true;
  return false;
}

// Connects a non-blocking socket, waiting for the answer until the deadline;
// SIGHUP or SIGTERM ends the wait at once. Sets lineFailure when it fails.
bool Connect(int fd, const sockaddr* addr, socklen_t length, int64_t deadline) {
  int r;
  // A unix listener whose queue is full refuses at once instead of waiting: ask again.
  while ((r = connect(fd, addr, length)) != 0 && errno == EAGAIN) {
    if (!StillWaiting(deadline)) return false;
    struct pollfd event = {CommEventFd(), POLLIN, 0};
    if (poll(&event, 1, 100) > 0) CommTakeEvent();
  }
  if (r == 0) return true;
  if (errno != EINPROGRESS) {
    lineFailure = std::strerror(errno);
    return false;
  }
  struct pollfd pfd[2] = {{fd, POLLOUT, 0}, {CommEventFd(), POLLIN, 0}};
  do {
    if (pfd[1].revents) CommTakeEvent();
    if (!StillWaiting(deadline)) return false;
  } while (poll(pfd, 2, static_cast<int>(std::max<int64_t>(deadline - NowMs(), 0))) <= 0 || pfd[0].revents == 0);
  int err = 0;
  socklen_t size = sizeof err;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size);
  if (err == 0) return true;
  lineFailure = std::strerror(err);
  return false;
}

int ConnectedOrClosed(int family, int type, int protocol, const sockaddr* addr, socklen_t length,
                      int64_t deadline) {
  int fd = socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);  // the door's own
  if (fd < 0) lineFailure = std::strerror(errno);
  if (fd < 0 || Connect(fd, addr, length, deadline)) return fd;
  close(fd);
  return -1;
}

// Sets lineFailure's reason when it cannot connect.
int ConnectTo(const std::string& address) {
  int64_t deadline = NowMs() + kAnswerSeconds * 1000;
  if (address.rfind("unix:", 0) == 0) {
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::string path = address.substr(5);
    if (path.size() >= sizeof addr.sun_path) {
      lineFailure = "the path is too long";
      return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    return ConnectedOrClosed(AF_UNIX, SOCK_STREAM, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr, deadline);
  }
  std::string rest = address.rfind("tcp:", 0) == 0 ? address.substr(4) : "";
  size_t colon = rest.rfind(':');
  if (colon == std::string::npos) {
    lineFailure = "not tcp:HOST:PORT or unix:PATH";
    return -1;
  }
  std::string host = rest.substr(0, colon), port = rest.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  struct addrinfo hints = {}, *found = nullptr;
  hints.ai_socktype = SOCK_STREAM;
  if (int r = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); r != 0) {
    lineFailure = gai_strerror(r);
    return -1;
  }
  int fd = -1;
  for (struct addrinfo* a = found; a && fd < 0; a = a->ai_next)
    fd = ConnectedOrClosed(a->ai_family, a->ai_socktype, a->ai_protocol, a->ai_addr, a->ai_addrlen, deadline);
  freeaddrinfo(found);
  return fd;
}

// A descriptor's number as a setting gives it; -1 for anything else.
int DescriptorNumber(const std::string& text) {
  char* end = nullptr;
  long fd = std::strtol(text.c_str(), &end, 10);
  return *end != '\0' || end == text.c_str() || fd < 0 || fd > 65535 ? -1 : static_cast<int>(fd);
}

// Empty when fd can be used that way, else why not. A socket (st, when the
// door has looked) goes both ways.
std::string Unusable(int fd, const struct stat* st, bool forReading, bool forWriting) {
  if (st && S_ISSOCK(st->st_mode)) return "";
  int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
  if (flags < 0) return std::strerror(EBADF);
  int mode = flags & O_ACCMODE;
  if (forReading && mode == O_WRONLY) return "not open for reading";
  if (forWriting && mode == O_RDONLY) return "not open for writing";
  return "";
}

// The connection the BBS hands over, in place of a FOSSIL driver, or the one
// the door opens to it (own), and what its input is (known, st). When there
// is none, lineFailure names the setting and says why.
bool OpenHandedOver(bool& own, struct stat& st, bool& known) {
  std::string connectTo = DosEnviron("PORTAL_LINE");
  std::string fdText = DosEnviron("PORTAL_LINE_FD");
  std::string setting, why;
  if (!connectTo.empty()) {
    setting = "PORTAL_LINE=" + connectTo;
    if (connection.address != connectTo || connection.fd < 0) {
      if (connection.fd >= 0) close(connection.fd);
      connection = {connectTo, ConnectTo(connectTo)};
      why = lineFailure;
    }
    line.in.fd = line.out.fd = connection.fd;
    own = true;
  } else if (!fdText.empty()) {
    setting = "PORTAL_LINE_FD=" + fdText;
    int fd = DescriptorNumber(fdText);
    if (fd < 0) why = "not a descriptor number";
    else line.in.fd = line.out.fd = fd;
  } else {
    setting = "standard input and output";
    line.in.fd = 0;
    line.out.fd = 1;
  }
  int in = line.in.fd, out = line.out.fd;
  known = why.empty() && fstat(in, &st) == 0;
  const struct stat* seen = known ? &st : nullptr;
  if (why.empty() && in == out) why = Unusable(in, seen, true, true);
  if (why.empty() && in != out) why = Unusable(in, seen, true, false);
  if (why.empty() && in != out) why = Unusable(out, nullptr, false, true);
  if (why.empty()) return true;
  lineFailure = setting + ": " + why;
  line.in.fd = line.out.fd = -1;
  return false;
}

std::string ComDevice(int16_t port, std::string& label) {
  std::string setting = "PORTAL_COM" + std::to_string(port);
  std::string named = DosEnviron(setting);
  if (named.empty()) return label = "/dev/ttyS" + std::to_string(port - 1);
  label = setting + "=" + named;
  return named;
}

// A serial port: the device, raw later; the call cannot go on without it.
// What a port setting names when it is no terminal: the door neither writes
// its screen into it nor reads its bytes as keys.
std::string NoTerminal(const std::string& device, int fd) {
  struct stat st;
  if ((fd >= 0 ? fstat(fd, &st) : stat(device.c_str(), &st)) != 0) return "";
  if (S_ISREG(st.st_mode)) return "a regular file";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (fd >= 0 && !isatty(fd)) return "a device that is no terminal";
  return "";
}

[[noreturn]] void RefuseSerial(const std::string& label, const std::string& what, int fd) {
  if (fd >= 0) close(fd);
  line.in = line.out = {};
  DosFail(68, label + " is " + what + ", not a serial device: set it to the caller's serial device, or start the "
                      "door with /FD when the BBS hands the caller over");
}

void OpenSerial(int16_t port) {
  std::string label, device = ComDevice(port, label);
  line.serial = true;
  if (std::string what = NoTerminal(device, -1); !what.empty()) RefuseSerial(label, what, -1);
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (std::string what = fd >= 0 ? NoTerminal(device, fd) : ""; !what.empty()) RefuseSerial(label, what, fd);
  line.in = line.out = {fd, Access::kPlain, fd >= 0};
  if (fd < 0) {
    lineFailure = label + ": " + std::strerror(errno);
    line.hungUp = true;
    return;
  }
  int bits;
  line.modemLines = ioctl(fd, TIOCMGET, &bits) == 0;
  if (DcdDown()) lineFailure = label + ": no carrier (DCD is off)";
}

void StartTelnet(bool socket, ino_t connection) {
  static ino_t askedOn = 0;  // a port refresh reopens the same connection: ask once
  std::string mode = DosEnviron("PORTAL_TELNET");
  line.negotiate = mode == "1";
  line.telnet = line.negotiate || (mode != "0" && socket);
  if (line.negotiate && (connection == 0 || connection != askedOn)) {
    askedOn = connection;
    const char offer[] = {static_cast<char>(IAC), static_cast<char>(WILL), static_cast<char>(OPT_ECHO),
                          static_cast<char>(IAC), static_cast<char>(WILL), static_cast<char>(OPT_SGA)};
    WriteRaw(offer, sizeof offer);
  }
}

}  // namespace

void CommOpen(int16_t port, int16_t& word, int16_t flowMode, bool fossil, const std::string& portSpeed) {
  CommClose();
  lineFailure.clear();
  if (port == 0) return;
  bool own = !fossil;
  struct stat st;
  bool known = false;
  if (fossil) {
    // Without a connection nothing is open: the door's messages must not
    // count as sends to a caller who hung up.
    word = OpenHandedOver(own, st, known) ? FossilSignature : 0;
    if (word == 0) return;
  } else {
    OpenSerial(port);
    known = line.in.fd >= 0 && fstat(line.in.fd, &st) == 0;
  }
  line.open = true;
  line.rx = std::make_unique_for_overwrite<uint8_t[]>(kReadChunk);
  line.tx = std::make_unique_for_overwrite<char[]>(kSendAtOnce);
  // The first read comes after a wait in poll, which also tells of what the caller typed ahead.
  line.drained = true;
  int in = line.in.fd, out = line.out.fd;
  if (in < 0) return;
  bool socket = known && S_ISSOCK(st.st_mode);
  // Both as they were before either changes: they may be one terminal.
  Remember(line.savedIn, in, socket);
  if (out != in) Remember(line.savedOut, out, false);
  MakeRaw(line.savedIn, portSpeed, flowMode, line.serial);
  if (out != in && !DosSameFile(in, out)) MakeRaw(line.savedOut, portSpeed, flowMode, false);
  if (!own) {
    line.in = Borrow(in, known ? &st : nullptr);
    line.out = out == in ? line.in : Borrow(out, nullptr);
  }
  line.lfIsEnter = known && (S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode));
  StartTelnet(socket, known ? st.st_ino : 0);
}

// What is sent waits in the door until the door waits itself (or there is a
// screenful of it): a line of text then goes out in one write, not in pieces.
namespace {

// A few bytes copied in place cost less than a call to copy them.
constexpr size_t kCopiedInPlace = 8;

[[gnu::noinline]] void Queue(const std::string& text);

}  // namespace

void CommSend(const std::string& text) {
  if (line.open && !line.hungUp && !line.negotiate && text.size() <= kCopiedInPlace &&
      line.txLen + text.size() < kSendAtOnce) {
    size_t at = line.txLen;  // kept apart: a char store could change it, as far as the compiler knows
    for (char c : text) line.tx[at++] = c;
    line.txLen = at;
    return;
  }
  Queue(text);
}

namespace {

// Text that is long, doubles telnet's 255 or fills the buffer.
void Queue(const std::string& text) {
  if (!line.open) return;
  if (line.hungUp) return LoseCarrier();
  if (!line.negotiate) {
    if (line.txLen + text.size() > kSendAtOnce) CommFlush();
    if (text.size() >= kSendAtOnce) return WriteRaw(text.data(), text.size());
    std::memcpy(line.tx.get() + line.txLen, text.data(), text.size());
    line.txLen += text.size();
  } else {
    for (char c : text) {
      if (line.txLen + 2 > kSendAtOnce) CommFlush();
      line.tx[line.txLen++] = c;
      if (static_cast<uint8_t>(c) == IAC) line.tx[line.txLen++] = c;
    }
  }
  if (line.txLen == kSendAtOnce) CommFlush();
}

}  // namespace

// What came before the door said anything answers nothing it asked: the
// Enter after a BBS menu's hot key, the CR NUL of the Enter that picked the
// door. It is read and dropped; a flood is not read for ever.
void DropWhatCameFirst() {
  for (int reads = 0; reads < 16 && !line.hungUp; ++reads) {
    line.rxPos = line.rxLen;
    line.drained = false;
    Fill();
    if (line.rxPos >= line.rxLen) break;
  }
  line.rxPos = line.rxLen;
}

void CommFlush() {
  if (!line.open || line.txLen == 0) return;
  if (!std::exchange(spoken, true)) DropWhatCameFirst();
  size_t size = std::exchange(line.txLen, 0);
  if (line.hungUp) return LoseCarrier();
  WriteRaw(line.tx.get(), size);
}

int16_t CommCharReady() {
  if (!line.open) return 0;
  Fill();
  if (line.rxPos < line.rxLen) return 1;
  if (line.hungUp) LoseCarrier();
  return 0;
}

// The framework tests carrier, then reads a character, in every pass: one
// read of the line serves both.
int16_t CommReadChar() {
  if (!line.open) return 0;
  bool saved = std::exchange(line.justReadNothing, false);
  if (line.rxPos >= line.rxLen && !saved) Fill();
  if (line.rxPos >= line.rxLen) return 0;
  return line.rx[line.rxPos++];
}

int16_t CommCarrierLost() {
  if (!line.open) return 0;
  if (line.serial && DcdDown()) {
    LoseCarrier();
    return 1;
  }
  // A hang-up shows in the read itself: end of file, or an error (EIO when
  // a terminal's other side has gone); what came before it is read first.
  Fill();
  if (line.rxPos < line.rxLen) line.justReadNothing = false;
  if (!line.hungUp || line.rxPos < line.rxLen) return 0;
  LoseCarrier();
  return 1;
}

void CommClose() {
  if (!line.open) return;
  CommFlush();
  // A serial line's modes wait for what it still sends; a terminal has taken
  // what was written already, and nothing drains to a caller who is gone.
  int when = line.serial && !line.hungUp ? TCSADRAIN : TCSANOW;
  GiveBack(line.savedIn, line.serial, when);
  GiveBack(line.savedOut, false, when);
  if (line.in.closedAtClose) close(line.in.fd);
  if (line.out.closedAtClose && line.out.fd != line.in.fd) close(line.out.fd);
  line = Line{};
}

int CommWaitFd() {
  line.drained = false;  // asked by the wait in poll: the next read follows it
  return line.open && !line.hungUp ? line.in.fd : -1;
}

bool CommInputBuffered() { return line.rxPos < line.rxLen; }

bool CommInputDrained() { return line.rxPos >= line.rxLen && line.drained; }

std::string CommFailure() { return std::exchange(lineFailure, {}); }

bool CommOwnsFd(int fd) {
  return line.open && (DosSameFile(fd, line.in.fd) || DosSameFile(fd, line.out.fd));
}

bool CommEventRaised() { return eventRaised != 0; }

void CommRaiseEvent() { eventRaised = 1; }

// The ending signals that wait, taken; true when there was one.
bool TakeSignals() {
  struct signalfd_siginfo info[8];
  bool taken = false;
  while (signalFd >= 0 && read(signalFd, info, sizeof info) > 0) taken = true;
  return taken;
}

void CommTakeEvent() {
  if (TakeSignals()) eventRaised = 1;
}

void CommResetEvent() {
  TakeSignals();
  eventRaised = 0;
  spoken = false;
}

int CommEventFd() {
  if (signalFd >= 0) return signalFd;
  sigset_t ending = DosEndingSignals();
  signalFd = signalfd(-1, &ending, SFD_NONBLOCK | SFD_CLOEXEC);
  return signalFd;
}

void CommEmergencyRestore() {
  if (!line.open) return;
  GiveBack(line.savedIn, line.serial, TCSANOW);
  GiveBack(line.savedOut, false, TCSANOW);
}

void CommWatchOutput(bool (*watch)()) { callOver = watch; }

namespace {

// A unix socket's path is looked at, not connected to: the BBS may make
// it only when it starts the door, in a folder that is there already.
CommLineCheck UnixPathCheck(const std::string& path, const std::string& line) {
  struct stat st;
  std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
  if (stat(path.c_str(), &st) == 0)
    return S_ISSOCK(st.st_mode) ? CommLineCheck{line, ""}
                                : CommLineCheck{"", "PORTAL_LINE=unix:" + path + " names no socket: name the socket "
                                                    "the BBS listens on"};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return {"", "PORTAL_LINE=unix:" + path + ": its folder " + folder + " does not exist: name the socket the BBS "
                "listens on"};
  return {line + "; nothing is there now, so the BBS must make it first", ""};
}

CommLineCheck HandedOverLineOf() {
  std::string connectTo = DosEnviron("PORTAL_LINE"), fdText = DosEnviron("PORTAL_LINE_FD");
  if (!connectTo.empty()) {
    bool named = connectTo.rfind("unix:", 0) == 0 ||
                 (connectTo.rfind("tcp:", 0) == 0 && connectTo.find(':', 4) != std::string::npos);
    if (!named) return {"", "PORTAL_LINE=" + connectTo + " is not tcp:HOST:PORT or unix:PATH: give one of these"};
    std::string line = "a connection the door opens to " + connectTo + " (PORTAL_LINE), given up after " +
                       std::to_string(kAnswerSeconds) + " seconds without an answer";
    if (connectTo.rfind("unix:", 0) == 0) return UnixPathCheck(connectTo.substr(5), line);
    return {line, ""};
  }
  // The check's own descriptors are not the ones the BBS will hand over.
  if (fdText.empty()) return {"standard input and output, as the BBS hands them over", ""};
  if (DescriptorNumber(fdText) < 0)
    return {"", "PORTAL_LINE_FD=" + fdText + " is not a descriptor number: give the number of the connection's descriptor"};
  return {"descriptor " + fdText + ", which the BBS must hand over when it starts the door", ""};
}

}  // namespace

CommLineCheck CommLineOf(int16_t port, bool fossil) {
  if (port == 0) return {"none: the call is local", ""};
  if (fossil) return HandedOverLineOf();
  std::string label, device = ComDevice(port, label);
  std::string what = "COM" + std::to_string(port) + ", the serial device " + device +
                     (label == device ? " (PORTAL_COM" + std::to_string(port) + " is not set)" : " (PORTAL_COM" + std::to_string(port) + ")");
  struct stat st;
  if (stat(device.c_str(), &st) != 0)
    return {"", what + " does not exist: start the door with /FD when the BBS hands the caller over, or set PORTAL_COM" +
                    std::to_string(port) + " to the caller's serial device"};
  if (!S_ISCHR(st.st_mode))
    return {"", what + " is no device: set PORTAL_COM" + std::to_string(port) + " to the caller's serial device"};
  return {what + ", which needs a carrier (DCD) when the call starts", ""};
}

}  // namespace portal
