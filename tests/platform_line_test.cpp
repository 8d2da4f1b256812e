// The caller's line over a pseudo-terminal, socket pairs, TCP and a pipe.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <random>
#include <thread>

#include "platform/platform.h"
#include "tests/temp_dir.h"

using namespace portal;

namespace {

// What the kit delivered until nothing more is waiting.
std::string Drain() {
  std::string got;
  for (int idle = 0; idle < 200;) {
    int16_t c = CommReadChar();
    if (c == 0) {
      ++idle;
      usleep(1000);
      continue;
    }
    idle = 0;
    got += static_cast<char>(c);
  }
  return got;
}

std::string ReadAvailable(int fd, int waitMs = 200) {
  std::string got;
  char buf[4096];
  struct pollfd pfd = {fd, POLLIN, 0};
  while (poll(&pfd, 1, waitMs) > 0) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

void WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<size_t>(n);
  }
}

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(1 + i % 251);
  return s;
}

// Reads slowly in small pieces, as a caller on a slow modem would.
std::string SlowRead(int fd, size_t total) {
  std::string got;
  char buf[1024];
  while (got.size() < total) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    if (got.size() % 65536 < 1024) usleep(2000);
  }
  return got;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A pass of the input loop: the carrier, a character, and the wait when
// none came. -1 for a hang-up.
int16_t Pass(int32_t waitSeconds) {
  if (CommCarrierLost() != 0) return -1;
  int16_t c = CommReadChar();
  if (c == 0) WaitForInput(waitSeconds);
  return c;
}

size_t Queued(int fd) {
  int bytes = 0;
  EXPECT_EQ(ioctl(fd, FIONREAD, &bytes), 0);
  return static_cast<size_t>(bytes);
}

// A BBS listening on loopback for the door to connect to; PORTAL_LINE names it.
int ListenForTheDoor(int backlog = 2) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  listen(listener, backlog);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  setenv("PORTAL_LINE", ("tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port))).c_str(), 1);
  return listener;
}

// A BBS that takes no more connections: a backlog of 0 queues one, which
// is there already, and the kernel drops the door's SYNs.
struct BusyBbs {
  int listener = ListenForTheDoor(0);
  int queued = socket(AF_INET, SOCK_STREAM, 0);
  BusyBbs() {
    struct sockaddr_in addr = {};
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    EXPECT_EQ(connect(queued, reinterpret_cast<sockaddr*>(&addr), len), 0);
  }
  ~BusyBbs() {
    close(queued);
    close(listener);
  }
  std::string Setting() const { return std::string("PORTAL_LINE=") + getenv("PORTAL_LINE"); }
};

class Line : public ::testing::Test {
 protected:
  int peer = -1;  // the BBS side or the caller's side of the connection
  int handed = -1;

  void SetUp() override {
    char* argv[] = {const_cast<char*>("test"), nullptr};
    PlatformStart(1, argv);
    CommResetEvent();
  }

  void TearDown() override {
    CommClose();
    CommResetEvent();
    CommWatchOutput(nullptr);
    for (const char* name : {"PORTAL_COM1", "PORTAL_LINE", "PORTAL_LINE_FD", "PORTAL_TELNET"}) unsetenv(name);
    if (peer >= 0) close(peer);
    if (handed >= 0) close(handed);
  }

  // A socket pair handed over as "/FD" with PORTAL_LINE_FD.
  void OpenSocketPair(const char* telnet = nullptr) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    handed = sv[0];
    peer = sv[1];
    setenv("PORTAL_LINE_FD", std::to_string(handed).c_str(), 1);
    if (telnet) setenv("PORTAL_TELNET", telnet, 1);
    int16_t answer = 0;
    CommOpen(1, answer, 3, true, "");
    ASSERT_EQ(answer, FossilSignature);
  }

  // A pseudo-terminal as serial port 1; the test holds the other end.
  void OpenPty() {
    int slave;
    char name[64];
    ASSERT_EQ(openpty(&peer, &slave, name, nullptr, nullptr), 0);
    handed = slave;  // kept open by the test, as a modem would keep the line
    setenv("PORTAL_COM1", name, 1);
    int16_t irq = 0;
    CommOpen(1, irq, 3, false, "38400");
  }
};

TEST_F(Line, PtyCarriesBytesInOrderBothWays) {
  OpenPty();
  CommSend("hello\r\n\x1b[1;37;40m");
  CommFlush();
  EXPECT_EQ(ReadAvailable(peer), "hello\r\n\x1b[1;37;40m");
  WriteAll(peer, "abc\r\x7f");
  EXPECT_EQ(Drain(), "abc\r\x7f");
}

TEST_F(Line, SocketPairCarriesBytesInOrderBothWays) {
  OpenSocketPair();
  CommSend("line one\r\n");
  CommFlush();
  EXPECT_EQ(ReadAvailable(peer), "line one\r\n");
  WriteAll(peer, "The Blade\r");
  EXPECT_EQ(Drain(), "The Blade\r");
}

// A line of text reaches the caller in one piece when the door next waits,
// and a screenful never waits for that.
TEST_F(Line, WhatIsSentGoesOutWhenTheDoorWaits) {
  OpenSocketPair();
  CommSend("JOHN SMITH - THE BLADE");
  CommSend("\r\n");
  EXPECT_EQ(ReadAvailable(peer, 50), "") << "kept while the door is busy";
  WaitForInput(0);
  EXPECT_EQ(ReadAvailable(peer), "JOHN SMITH - THE BLADE\r\n");
  CommSend(std::string(5000, 'x'));
  EXPECT_EQ(ReadAvailable(peer).size(), 5000u);
  CommSend("bye");
  CommClose();
  EXPECT_EQ(ReadAvailable(peer), "bye") << "and all of it before the line is let go";
}

TEST_F(Line, TcpConnectionToTheBbs) {
  int listener = ListenForTheDoor();
  int16_t answer = 0;
  CommOpen(1, answer, 3, true, "");
  EXPECT_EQ(answer, FossilSignature);
  peer = accept(listener, nullptr, nullptr);
  close(listener);
  CommSend("from the door");
  CommFlush();
  EXPECT_EQ(ReadAvailable(peer), "from the door");
  WriteAll(peer, "from the caller");
  EXPECT_EQ(Drain(), "from the caller");
  close(peer);
  peer = -1;
  EXPECT_NE(CommCarrierLost(), 0);
}

// A port refresh closes and opens the line; the connection to the BBS stays.
TEST_F(Line, ReopeningKeepsTheConnectionToTheBbs) {
  int listener = ListenForTheDoor();
  int16_t answer = 0;
  CommOpen(1, answer, 3, true, "");
  peer = accept(listener, nullptr, nullptr);
  CommClose();
  CommOpen(1, answer, 3, true, "");
  EXPECT_EQ(answer, FossilSignature);
  CommSend("same line");
  CommFlush();
  EXPECT_EQ(ReadAvailable(peer), "same line");
  EXPECT_EQ(CommCarrierLost(), 0) << "the BBS's end never saw a hang-up";
  close(listener);
}

// The Enter that picked the door on the BBS's menu (a hot key's, or WWIV's
// CR NUL) is in the line before the door says anything: the door's first
// output drops it, and only that first one, though the line is opened again.
TEST_F(Line, WhatCameBeforeTheDoorsFirstOutputIsDropped) {
  OpenSocketPair("on");
  WriteAll(peer, "\r\0\r\n\xff\xfb\x01x");
  usleep(20000);
  CommSend("Name to play > ");
  CommFlush();
  EXPECT_EQ(ReadAvailable(peer), "Name to play > ");
  WriteAll(peer, "The Blade\r");
  EXPECT_EQ(Drain(), "The Blade\r");
  int16_t answer = 0;
  CommOpen(1, answer, 3, true, "");  // a refresh at an idle moment
  WriteAll(peer, "y");
  usleep(20000);
  CommSend("more");
  CommFlush();
  EXPECT_EQ(Drain(), "y") << "kept: the door had spoken already";
}

TEST_F(Line, ABbsThatNeverAnswersIsGivenUpAfterTenSeconds) {
  BusyBbs bbs;
  int16_t answer = 77;
  auto start = std::chrono::steady_clock::now();
  CommOpen(1, answer, 3, true, "");
  double waited = SecondsSince(start);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(CommFailure(), bbs.Setting() + ": no answer within 10 seconds");
  EXPECT_GT(waited, 9.5);
  EXPECT_LT(waited, 11.5);
}

TEST_F(Line, TheBbsSignalEndsTheWaitForItsAnswer) {
  BusyBbs bbs;
  pthread_t door = pthread_self();
  std::thread signal([door] {
    usleep(200000);
    pthread_kill(door, SIGTERM);
  });
  int16_t answer = 77;
  auto start = std::chrono::steady_clock::now();
  CommOpen(1, answer, 3, true, "");
  double waited = SecondsSince(start);
  signal.join();
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(CommFailure(), bbs.Setting() + ": asked to end before the BBS answered");
  EXPECT_LT(waited, 2.0);
  EXPECT_TRUE(CommEventRaised());
}

// A BBS listening on a unix socket in the directory; PORTAL_LINE names it.
int ListenOnAUnixSocket(const TempDir& dir, int backlog, struct sockaddr_un& addr) {
  std::string path = dir.At("node1.sock");
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  addr = {};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  listen(listener, backlog);
  setenv("PORTAL_LINE", ("unix:" + path).c_str(), 1);
  return listener;
}

TEST_F(Line, UnixSocketConnectionToTheBbs) {
  TempDir dir;
  struct sockaddr_un addr;
  int listener = ListenOnAUnixSocket(dir, 1, addr);
  int16_t answer = 0;
  CommOpen(1, answer, 3, true, "");
  EXPECT_EQ(answer, FossilSignature);
  peer = accept(listener, nullptr, nullptr);
  close(listener);
  WriteAll(peer, "x");
  EXPECT_EQ(Drain(), "x");
}

// A unix listener with a full queue turns a connect away at once instead of
// holding it: the door asks again until the BBS takes it.
TEST_F(Line, ABbsOnAUnixSocketThatIsSlowToAcceptIsWaitedFor) {
  TempDir dir;
  struct sockaddr_un addr;
  int listener = ListenOnAUnixSocket(dir, 0, addr);
  int queued = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_EQ(connect(queued, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::thread bbs([&] {
    usleep(300000);
    close(accept(listener, nullptr, nullptr));  // the earlier caller's
    struct pollfd pfd = {listener, POLLIN, 0};
    if (poll(&pfd, 1, 3000) > 0) peer = accept(listener, nullptr, nullptr);
  });
  int16_t answer = 0;
  CommOpen(1, answer, 3, true, "");
  bbs.join();
  EXPECT_EQ(answer, FossilSignature);
  EXPECT_EQ(CommFailure(), "");
  ASSERT_GE(peer, 0);
  WriteAll(peer, "x");
  EXPECT_EQ(Drain(), "x");
  close(queued);
  close(listener);
}

// Nothing is open then: the door's own messages must not count as sends to
// a caller who hung up, and the log can say what the setting named.
TEST_F(Line, NoUsableConnectionAnswersZeroAndSaysWhy) {
  int notForReading = open("/dev/null", O_WRONLY);
  std::string writeOnly = std::to_string(notForReading);
  const struct {
    const char* name;
    std::string value, failure;
  } cases[] = {
      {"PORTAL_LINE_FD", "999", "PORTAL_LINE_FD=999: Bad file descriptor"},
      {"PORTAL_LINE_FD", "-1", "PORTAL_LINE_FD=-1: not a descriptor number"},
      {"PORTAL_LINE_FD", "seven", "PORTAL_LINE_FD=seven: not a descriptor number"},
      {"PORTAL_LINE_FD", writeOnly, "PORTAL_LINE_FD=" + writeOnly + ": not open for reading"},
      {"PORTAL_LINE", "tcp:127.0.0.1:1", "PORTAL_LINE=tcp:127.0.0.1:1: Connection refused"},
      {"PORTAL_LINE", "udp:somewhere", "PORTAL_LINE=udp:somewhere: not tcp:HOST:PORT or unix:PATH"},
      {"PORTAL_LINE", "unix:/nonexistent/bbs.sock", "PORTAL_LINE=unix:/nonexistent/bbs.sock: No such file or directory"},
  };
  for (const auto& c : cases) {
    setenv(c.name, c.value.c_str(), 1);
    int16_t answer = 77;
    CommOpen(1, answer, 3, true, "");
    EXPECT_EQ(answer, 0) << c.value;
    EXPECT_EQ(CommFailure(), c.failure);
    EXPECT_EQ(CommFailure(), "") << "said once";
    CommSend("lost");  // must not crash or block
    EXPECT_FALSE(CommEventRaised()) << c.value;
    EXPECT_EQ(CommCarrierLost(), 0) << c.value;
    CommClose();
    unsetenv(c.name);
  }
  close(notForReading);
}

TEST_F(Line, PortZeroOpensNothing) {
  int16_t answer = 77;
  CommOpen(0, answer, 3, true, "");
  EXPECT_EQ(answer, 77);
  CommSend("nothing");
  EXPECT_EQ(CommReadChar(), 0);
  EXPECT_EQ(CommCharReady(), 0);
  EXPECT_EQ(CommCarrierLost(), 0);
}

TEST_F(Line, ReadingAnIdleLineReturnsZeroAtOnce) {
  OpenSocketPair();
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(CommReadChar(), 0);
  EXPECT_EQ(CommCharReady(), 0);
  EXPECT_EQ(CommCarrierLost(), 0);
  WriteAll(peer, "k");
  usleep(20000);
  EXPECT_EQ(CommCharReady(), 1);
  EXPECT_EQ(CommReadChar(), 'k');
}

// What the door cannot use yet stays in the kernel: a paste costs the door
// no memory.
TEST_F(Line, APasteWaitsInTheKernelUntilTheDoorTakesIt) {
  OpenSocketPair();
  std::string paste = Pattern(100000);
  WriteAll(peer, paste);
  ASSERT_EQ(Queued(handed), paste.size());
  std::string got;
  for (int i = 0; i < 1000 && got.size() < 500; ++i)
    if (int16_t c = Pass(5); c > 0) got += static_cast<char>(c);
  size_t readAhead = paste.size() - Queued(handed) - got.size();
  EXPECT_LE(readAhead, 1024u);
  got += Drain();
  EXPECT_TRUE(got == paste);
}

// Each key is taken in the pass after the wait it ends, and a hang-up after
// the last one ends the wait too, however long it was to be: nothing waits
// for a wait's end.
TEST_F(Line, KeysOneAtATimeAndTheHangUpAfterThemAreSeenAtOnce) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "socket");
    if (terminal) OpenPty();
    else OpenSocketPair();
    const std::string keys = "The Blade\r";
    std::atomic<size_t> taken{0};
    int caller = std::exchange(peer, -1);
    std::thread typist([&] {
      for (size_t i = 0; i < keys.size(); ++i) {
        WriteAll(caller, keys.substr(i, 1));
        // Every other key once the door has the one before, the rest at once.
        for (int wait = 0; i % 2 == 0 && taken <= i && wait < 1000; ++wait) usleep(1000);
      }
      // A terminal's hang-up throws away what was not read yet; a socket's comes after it.
      for (int wait = 0; terminal && taken < keys.size() && wait < 1000; ++wait) usleep(1000);
      close(caller);
    });
    auto start = std::chrono::steady_clock::now();
    std::string got;
    for (int16_t c; (c = Pass(10)) != -1 && SecondsSince(start) < 30;) {
      if (c == 0) continue;
      got += static_cast<char>(c);
      ++taken;
    }
    double seconds = SecondsSince(start);
    typist.join();
    EXPECT_EQ(got, keys);
    EXPECT_TRUE(CommEventRaised());
    EXPECT_LT(seconds, 5.0);
    TearDown();
    SetUp();
  }
}

TEST_F(Line, MegabyteToASlowReaderArrivesWhole) {
  OpenSocketPair();
  int small = 4096;
  setsockopt(handed, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::string data = Pattern(1 << 20);
  std::string got;
  std::thread reader([&] { got = SlowRead(peer, data.size()); });
  CommSend(data);
  reader.join();
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
  EXPECT_FALSE(CommEventRaised());
}

TEST_F(Line, MegabyteThroughAPtyArrivesWhole) {
  OpenPty();
  std::string data = Pattern(1 << 20);
  std::string got;
  std::thread reader([&] { got = SlowRead(peer, data.size()); });
  CommSend(data);
  reader.join();
  EXPECT_TRUE(got == data);
}

TEST_F(Line, HangupOfTheSocketPeerIsCarrierLoss) {
  OpenSocketPair();
  EXPECT_EQ(CommCarrierLost(), 0);
  close(peer);
  peer = -1;
  EXPECT_NE(CommCarrierLost(), 0);
  EXPECT_TRUE(CommEventRaised());
}

TEST_F(Line, HangupOfThePtyIsCarrierLoss) {
  OpenPty();
  EXPECT_EQ(CommCarrierLost(), 0);
  close(peer);
  peer = -1;
  EXPECT_NE(CommCarrierLost(), 0);
  EXPECT_TRUE(CommEventRaised());
}

TEST_F(Line, WhatTheCallerSentBeforeHangingUpIsStillRead) {
  OpenSocketPair();
  WriteAll(peer, "ok\r");
  close(peer);
  peer = -1;
  usleep(20000);
  EXPECT_EQ(CommCarrierLost(), 0);
  EXPECT_EQ(Drain(), "ok\r");
  EXPECT_NE(CommCarrierLost(), 0);
}

TEST_F(Line, SendingToAHungUpCallerRaisesTheEvent) {
  OpenSocketPair();
  close(peer);
  peer = -1;
  CommSend(std::string(200000, 'x'));
  EXPECT_TRUE(CommEventRaised());
}

// A caller who stops reading does not keep the door from ending when the BBS asks.
TEST_F(Line, AWriteToAFullLineStopsWhenTheDoorIsAskedToEnd) {
  OpenSocketPair();
  int small = 4096;
  setsockopt(handed, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  pthread_t door = pthread_self();
  std::thread bbs([door] {
    usleep(200000);
    pthread_kill(door, SIGTERM);
  });
  CommSend(std::string(1 << 20, 'x'));
  bbs.join();
  EXPECT_TRUE(CommEventRaised());
}

int watchAsked = 0;

bool OverAtTheSecondQuestion() { return ++watchAsked >= 2; }

// Nor can a caller who types but reads nothing: the watch is asked about
// once a second while the write waits, and when it says the call is over
// the line gives up as on a hang-up.
TEST_F(Line, AWriteToACallerWhoNeverReadsEndsWhenTheWatchSaysTheCallIsOver) {
  OpenSocketPair();
  int small = 4096;
  setsockopt(handed, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  watchAsked = 0;
  CommWatchOutput(OverAtTheSecondQuestion);
  std::atomic<bool> returned{false};
  std::thread hangUpAtLast([&] {  // so that a write that never gives up fails instead of hanging
    for (int i = 0; i < 1000 && !returned; ++i) usleep(10000);
    if (!returned) shutdown(peer, SHUT_RDWR);
  });
  auto start = std::chrono::steady_clock::now();
  CommSend(std::string(1 << 20, 'x'));
  double waited = SecondsSince(start);
  returned = true;
  hangUpAtLast.join();
  EXPECT_EQ(watchAsked, 2);
  EXPECT_GT(waited, 1.5);
  EXPECT_LT(waited, 5.0);
  EXPECT_TRUE(CommEventRaised());
  EXPECT_NE(CommCarrierLost(), 0);
  start = std::chrono::steady_clock::now();
  CommSend(std::string(1 << 20, 'y'));
  CommClose();
  EXPECT_LT(SecondsSince(start), 0.5) << "what the end sends and the close return at once";
  EXPECT_EQ(watchAsked, 2);
}

// Held from the start, each ending signal raises the event at the next wait,
// which it wakes; none ends the process without the door's way out.
TEST_F(Line, EveryEndingSignalRaisesTheEventAtTheNextWait) {
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPWR, SIGXCPU, SIGRTMIN, SIGRTMAX}) {
    CommResetEvent();
    raise(sig);
    auto start = std::chrono::steady_clock::now();
    WaitForLine(5000);
    EXPECT_TRUE(CommEventRaised()) << sig;
    EXPECT_LT(SecondsSince(start), 1.0) << sig;
  }
  CommResetEvent();
}

TEST_F(Line, TelnetCommandsFromThePeerNeverReachTheDoor) {
  const std::string iac = "\xff";
  const std::string stream = "a" + iac + "\xfb\x01" + "b" + iac + "\xfa\x18\x00xterm" + iac + "\xf0" + "c" +
                             iac + iac + "d" + iac + "\xf1" + "e";
  for (const char* mode : {static_cast<const char*>(nullptr), "1"}) {
    OpenSocketPair(mode);
    if (mode) {
      EXPECT_EQ(ReadAvailable(peer), "\xff\xfb\x01\xff\xfb\x03") << "asks for character mode, door echoing";
    }
    WriteAll(peer, stream);
    EXPECT_EQ(Drain(), "abc\xff" "de") << (mode ? mode : "unset");
    TearDown();
    SetUp();
  }
}

TEST_F(Line, FullTelnetAnswersOptionsOnceAndDoublesIac) {
  OpenSocketPair("1");
  ReadAvailable(peer);
  WriteAll(peer, "\xff\xfd\x18\xff\xfd\x18\xff\xfb\x1f\xff\xfd\x01");
  Drain();
  EXPECT_EQ(ReadAvailable(peer), "\xff\xfc\x18\xff\xfe\x1f") << "WONT terminal type, DONT window size, once each";
  CommSend("\xff");
  CommFlush();
  EXPECT_EQ(ReadAvailable(peer), "\xff\xff");
}

// A subnegotiation is dropped whole up to its IAC SE, however long; one
// left open gives the line back to the caller's keys after two seconds.
TEST_F(Line, ASubnegotiationIsDroppedWhole) {
  const std::string sb = "\xff\xfa", se = "\xff\xf0";
  const struct {
    const char* name;
    std::string stream;
  } cases[] = {
      {"a terminal type", sb + std::string("\x18\0xterm", 7) + se},
      {"511 bytes", sb + std::string(511, 'w') + se},
      {"512 bytes", sb + std::string(512, 'w') + se},
      {"513 bytes", sb + std::string(513, 'A') + se},
      {"1,000 bytes", sb + std::string(1000, 'w') + se},
      {"255 doubled inside it", sb + std::string(600, '\xff') + se},
  };
  for (const auto& c : cases) {
    OpenSocketPair();
    WriteAll(peer, c.stream + "keys\r");
    EXPECT_EQ(Drain(), "keys\r") << c.name;
    TearDown();
    SetUp();
  }
}

TEST_F(Line, ASubnegotiationLeftOpenGivesTheLineBackAfterAWhile) {
  OpenSocketPair();
  WriteAll(peer, "\xff\xfa" + std::string(600, 'x'));
  EXPECT_EQ(Drain(), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  WriteAll(peer, "keys\r");
  EXPECT_EQ(Drain(), "keys\r");
}

TEST_F(Line, TelnetOffPassesEverything) {
  OpenSocketPair("0");
  WriteAll(peer, "\xff\xfb\x01z");
  EXPECT_EQ(Drain(), "\xff\xfb\x01z");
  CommSend("\xff");
  CommFlush();
  EXPECT_EQ(ReadAvailable(peer), "\xff");
}

TEST_F(Line, AnyBytesInAnyOrderAreSafe) {
  std::mt19937 random(7);
  for (const char* mode : {"1", "0"}) {
    OpenSocketPair(mode);
    ReadAvailable(peer, 20);
    std::string noise;
    for (int i = 0; i < 20000; ++i) noise += static_cast<char>(random() % 256);
    WriteAll(peer, noise);
    std::string got = Drain();
    EXPECT_EQ(got.find('\0'), std::string::npos);
    if (std::string(mode) == "0") {
      std::string withoutNul;
      for (char c : noise)
        if (c != '\0') withoutNul += c;
      EXPECT_TRUE(got == withoutNul);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(Line, HandedOverDescriptorStaysOpenAndUnchanged) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  handed = sv[0];
  peer = sv[1];
  int flagsBefore = fcntl(handed, F_GETFL);
  setenv("PORTAL_LINE_FD", std::to_string(handed).c_str(), 1);
  int16_t answer = 0;
  CommOpen(1, answer, 3, true, "");
  CommClose();
  EXPECT_NE(fcntl(handed, F_GETFD), -1) << "still open";
  EXPECT_EQ(fcntl(handed, F_GETFL), flagsBefore) << "blocking mode given back";
  WriteAll(handed, "still usable");
  EXPECT_EQ(ReadAvailable(peer), "still usable");
}

TEST_F(Line, HandedOverTerminalIsRawWhileOpenAndGivenBack) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  peer = master;
  handed = slave;
  struct termios before, during, after;
  tcgetattr(slave, &before);
  ASSERT_TRUE(before.c_lflag & ECHO);
  setenv("PORTAL_LINE_FD", std::to_string(slave).c_str(), 1);
  int16_t answer = 0;
  CommOpen(1, answer, 3, true, "");
  tcgetattr(slave, &during);
  EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG));
  EXPECT_FALSE(during.c_iflag & ICRNL);
  WriteAll(master, "a\r");
  EXPECT_EQ(Drain(), "a\r") << "Enter arrives as CR, without echo";
  EXPECT_EQ(ReadAvailable(master, 50), "");
  CommClose();
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir)) ++count;
  closedir(dir);
  return count;
}

// How a BBS hands the caller over: the door's descriptors (one for both ways,
// or standard input and output), the caller's ends, and whether the door can
// have descriptors of its own.
struct HandOver {
  const char* kind;
  bool onStandardInputAndOutput;
  bool noDescriptorsLeft;  // the door cannot open the file again: it polls before each read and write
  int extraWhileOpen;      // descriptors of the door's own while the line is open
  int doorIn = -1, doorOut = -1;
  int callerTypes = -1, callerReads = -1;

  void Make() {
    std::string k = kind;
    int a[2], b[2];
    if (k == "socket") {
      socketpair(AF_UNIX, SOCK_STREAM, 0, a);
      doorIn = doorOut = a[0];
      callerTypes = callerReads = a[1];
    } else if (k == "terminal") {
      openpty(&callerTypes, &doorIn, nullptr, nullptr, nullptr);
      doorOut = doorIn;
      callerReads = callerTypes;
    } else {
      pipe(a);
      pipe(b);
      doorIn = a[0];
      callerTypes = a[1];
      callerReads = b[0];
      doorOut = b[1];
    }
  }
};

// What the door did with descriptors the BBS shares with it.
struct Seen {
  int flags[2][3];  // input and output: before the open, while the line is full, after the close
  std::string read, written;
  double idleReadSeconds;
  bool fullLineGaveUp;
  int extraWhileOpen, extraAfterClose;
};

Seen UseHandedOver(HandOver h) {
  Seen seen = {};
  h.Make();
  int savedIn = dup(0), savedOut = dup(1);
  if (h.onStandardInputAndOutput) {
    dup2(h.doorIn, 0);
    dup2(h.doorOut, 1);
    close(h.doorIn);
    close(h.doorOut);
    h.doorIn = 0;
    h.doorOut = 1;
    unsetenv("PORTAL_LINE_FD");
  } else {
    setenv("PORTAL_LINE_FD", std::to_string(h.doorIn).c_str(), 1);
  }
  auto flags = [&](int when) {
    seen.flags[0][when] = fcntl(h.doorIn, F_GETFL);
    seen.flags[1][when] = fcntl(h.doorOut, F_GETFL);
  };
  flags(0);
  CommEventFd();  // the event's pipe, made at the first wait, lives as long as the process
  int before = OpenDescriptors();
  struct rlimit limit;
  getrlimit(RLIMIT_NOFILE, &limit);
  if (h.noDescriptorsLeft) {
    struct rlimit none = limit;
    none.rlim_cur = static_cast<rlim_t>(fcntl(0, F_DUPFD, 0));  // the lowest free one: no open succeeds
    close(static_cast<int>(none.rlim_cur));
    setrlimit(RLIMIT_NOFILE, &none);
  }
  int16_t answer = 0;
  CommOpen(1, answer, 3, true, "");
  setrlimit(RLIMIT_NOFILE, &limit);
  seen.extraWhileOpen = OpenDescriptors() - before;
  WriteAll(h.callerTypes, "ab\r");
  seen.read = Drain();
  CommSend("hello");
  CommFlush();
  seen.written = ReadAvailable(h.callerReads);
  // A read that waited would wait for this byte.
  std::atomic<bool> done{false};
  std::thread unblock([&] {
    for (int i = 0; i < 300 && !done; ++i) usleep(10000);
    if (!done) WriteAll(h.callerTypes, "z");
  });
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) CommReadChar();
  seen.idleReadSeconds = SecondsSince(start);
  done = true;
  unblock.join();
  // Nobody reads: the write waits until the caller hangs up.
  std::thread hangUp([&] {
    usleep(300000);
    flags(1);
    close(h.callerTypes);
    if (h.callerReads != h.callerTypes) close(h.callerReads);
  });
  CommSend(std::string(1 << 20, 'x'));
  hangUp.join();
  seen.fullLineGaveUp = CommEventRaised();
  CommClose();
  flags(2);
  int callerEnds = h.callerReads != h.callerTypes ? 2 : 1;  // closed by the hang-up
  seen.extraAfterClose = OpenDescriptors() + callerEnds - before;
  dup2(savedIn, 0);
  dup2(savedOut, 1);
  close(savedIn);
  close(savedOut);
  if (!h.onStandardInputAndOutput) close(h.doorIn);
  if (h.doorOut != h.doorIn && !h.onStandardInputAndOutput) close(h.doorOut);
  return seen;
}

// The BBS shares the file description of what it hands over: its file status
// flags (O_NONBLOCK) stay as the BBS set them, while the door still never
// waits in a read, and a full line still notices the hang-up.
TEST_F(Line, HandedOverDescriptorsKeepTheirFlagsAndNeverBlockTheDoor) {
  const HandOver cases[] = {
      {"socket", false, false, 0},
      {"terminal", false, false, 1},
      {"pipes", true, false, 2},
      {"terminal", false, true, 0},
      {"pipes", true, true, 0},
  };
  for (const HandOver& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + (c.noDescriptorsLeft ? ", polled" : ""));
    Seen seen = UseHandedOver(c);
    for (int side = 0; side < 2; ++side) {
      EXPECT_EQ(seen.flags[side][1], seen.flags[side][0]) << side << " while the line is open";
      EXPECT_EQ(seen.flags[side][2], seen.flags[side][0]) << side << " after the close";
    }
    EXPECT_EQ(seen.read, "ab\r");
    EXPECT_EQ(seen.written, "hello");
    EXPECT_LT(seen.idleReadSeconds, 1.0);
    EXPECT_TRUE(seen.fullLineGaveUp);
    EXPECT_EQ(seen.extraWhileOpen, c.extraWhileOpen);
    EXPECT_EQ(seen.extraAfterClose, 0) << "the door's own descriptors closed again";
    TearDown();
    SetUp();
  }
}

TEST_F(Line, SerialDeviceIsNotHungUpByClose) {
  OpenPty();
  struct termios t;
  tcgetattr(handed, &t);
  EXPECT_FALSE(t.c_cflag & HUPCL);
  EXPECT_TRUE(t.c_cflag & CRTSCTS) << "flow-control mode 3";
  EXPECT_TRUE(t.c_iflag & IXON);
  EXPECT_EQ(cfgetospeed(&t), B38400) << "locked at the port speed";
  CommClose();
  tcgetattr(handed, &t);
  EXPECT_FALSE(t.c_cflag & HUPCL);
  CommSend("after close");
  EXPECT_EQ(ReadAvailable(peer, 50), "");
}

TEST_F(Line, MissingSerialDeviceIsNoCarrierAndSaysWhy) {
  setenv("PORTAL_COM1", "/dev/does-not-exist", 1);
  int16_t irq = 5;
  CommOpen(1, irq, 3, false, "");
  EXPECT_EQ(irq, 5) << "the interrupt line is kept";
  EXPECT_EQ(CommFailure(), "PORTAL_COM1=/dev/does-not-exist: No such file or directory");
  EXPECT_NE(CommCarrierLost(), 0);
  CommClose();
  unsetenv("PORTAL_COM1");
  CommOpen(14, irq, 3, false, "");
  EXPECT_EQ(CommFailure(), "/dev/ttyS13: No such file or directory") << "the default device of port 14";
}

TEST_F(Line, AnOpenLineHasNothingToSay) {
  OpenSocketPair();
  EXPECT_EQ(CommFailure(), "");
}

// A BBS that hands over a pipe from a cooked terminal sends LF for Enter.
TEST_F(Line, LineFeedFromAPipeIsEnter) {
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  int savedStdin = dup(0);
  dup2(in[0], 0);
  close(in[0]);
  int16_t answer = 0;
  CommOpen(1, answer, 3, true, "");
  EXPECT_EQ(answer, FossilSignature);
  WriteAll(in[1], "ab\ncd\r\nef\r");
  EXPECT_EQ(Drain(), "ab\rcd\ref\r");
  close(in[1]);
  EXPECT_NE(CommCarrierLost(), 0) << "the pipe closing is a hang-up";
  CommClose();
  dup2(savedStdin, 0);
  close(savedStdin);
}

}  // namespace
