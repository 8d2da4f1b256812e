// DOOR32.SYS read into the session through the dispatch, from a file the BBS
// named in lower case, with real descriptors handed over on line 2; the file
// is never written back.
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <tuple>

#include "platform/platform.h"
#include "portal/session.h"
#include "tests/fake/drop_file_rows.h"

using namespace portal;

namespace {

// As Synchronet writes it for a door on standard input and output.
Lines Standard() { return {"0", "-1", "38400", "Synchronet 3.20a", "7", "John Smith", "Johnny", "50", "45", "1", "2"}; }

// The rows number their lines from 1, so {2, socket} replaces the "-1" of Standard(). The disk
// name and the drop path differ in case on purpose, which puts the lookup by folded case in each
// run that uses them. With readOnly set, back stays empty because there is no written file to
// compare.
const DropFormat kDoor32 = {
    .dropType = 11, .onDisk = "door32.sys", .dropPath = "DOOR32.SYS", .file = Standard(), .back = {}, .readOnly = true};

constexpr int kClosed = 900;  // a descriptor number nothing in the test opens

// The line as the reader leaves it for the start-up to open.
void ExpectLine(int16_t port, int16_t handedOver, const std::string& fd) {
  const SessionRecord& s = CallerSession;
  EXPECT_EQ(std::tie(s.CommPort, s.FossilMode), std::tuple(port, handedOver));
  // An empty fd means that no descriptor number was published for the start-up, which is a
  // different thing from a local call: /FD alone gives port 1, handed over, and still an empty
  // setting.
  EXPECT_EQ(DosEnviron("PORTAL_LINE_FD"), fd);
}

// PortSpeed is left out because a local DOOR32 call keeps the file's 38400 there while
// ConnectSpeed turns to "LOCAL".
void ExpectLocal() {
  ExpectLine(0, 0, "");
  EXPECT_EQ(CallerSession.ConnectSpeed, "LOCAL");
}

// "/FD" on the command line, as start-up leaves it.
void HandedOverByCommandLine() { CallerSession.FossilMode = true; }

class Door32 : public DropFileTest {
 protected:
  // The -1 matters when an ASSERT stops SetUp half way: TearDown still runs, and close(-1) merely
  // fails, where a zero would close standard input.
  int socketPair[2] = {-1, -1};
  int pipeEnds[2] = {-1, -1};
  int ptyMaster = -1, ptySlave = -1;
  int devNull = -1, listening = -1, datagram = -1;

  void SetUp() override {
    // The base goes first because the listening socket's path below lies in its dir.
    DropFileTest::SetUp();
    devNull = open("/dev/null", O_RDWR);
    listening = socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroing the address supplies the NUL after the path, as the memcpy below copies only the
    // characters.
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::string path = dir.At("listening");
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // It is this call that turns a plain stream socket into a listening one, the kind the reader
    // must tell apart from a connection.
    ASSERT_EQ(listen(listening, 1), 0);
    datagram = socket(AF_UNIX, SOCK_DGRAM, 0);
    // A socket pair is connected from the start, so it stands for a caller's line without a bind,
    // connect and accept.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, socketPair), 0);
    ASSERT_EQ(pipe(pipeEnds), 0);
    // The master end is kept open although no row names it, since the slave end stops answering as
    // a terminal once its master is gone.
    ASSERT_EQ(openpty(&ptyMaster, &ptySlave, nullptr, nullptr, nullptr), 0);
    // Proves the premise of the closed-handle rows: F_GETFD fails on a number that is not open. If
    // 900 were open, those rows would test something else.
    ASSERT_EQ(fcntl(kClosed, F_GETFD), -1);
  }

  void TearDown() override {
    for (int fd : {socketPair[0], socketPair[1], pipeEnds[0], pipeEnds[1], ptyMaster, ptySlave, devNull, listening,
                   datagram})
      close(fd);
    // The environment belongs to the process, so a descriptor published by one test would still be
    // seen by the next.
    unsetenv("PORTAL_LINE_FD");
    DropFileTest::TearDown();
  }

  // Each row starts without the environment's line setting that some rows give.
  void Prepare() override {
    DropFileTest::Prepare();
    // A row's own before step has to come after this, or the "7" that some rows put into the
    // environment would be wiped before the reader sees it.
    unsetenv("PORTAL_LINE_FD");
  }

  std::string Socket() const { return std::to_string(socketPair[1]); }
  std::string Pipe() const { return std::to_string(pipeEnds[0]); }
  std::string Terminal() const { return std::to_string(ptySlave); }
  std::string DevNull() const { return std::to_string(devNull); }
  std::string Listening() const { return std::to_string(listening); }
  std::string Datagram() const { return std::to_string(datagram); }
};

TEST_F(Door32, LineCases) {
  // The lambdas below capture these strings by value. Within this test the names socket and pipe
  // hide the system calls of the same name, which only SetUp needs.
  const std::string socket = Socket(), terminal = Terminal(), pipe = Pipe(), devNull = DevNull();
  const DropRow rows[] = {
      {.name = "Synchronet: type 0 and handle -1, the door on standard input and output with /FD",
       .check =
           [](const SessionRecord& s) {
             EXPECT_EQ(std::tie(s.ConnectSpeed, s.PortSpeed, s.BbsSoftware, s.FullName, s.Alias),
                       std::tuple("38400", "38400", "Synchronet 3.20a", "John Smith", "Johnny"));
             EXPECT_EQ(std::tie(s.UserRecord, s.SecurityLevel, s.StartMinutesLeft, s.AnsiMode, s.ColorMode,
                                s.NodeNumber),
                       std::tuple(7, 50, 45, -1, -1, 2));
             // what the file does not say
             EXPECT_EQ(std::tie(s.LocalDisplay, s.LogonTime, s.LogonMinute, s.TimesOn, s.LastCallDate),
                       std::tuple(-1, "12:00", 720, 1, "01-01-80"));
             // The handle is -1, so the call counts as remote only because of /FD, and there is no
             // number to publish.
             ExpectLine(1, 1, "");
           },
       .before = HandedOverByCommandLine},
      {.name = "type 0 and handle -1 without /FD is a local call",
       .check =
           [](auto& s) {
             // The same file as in the row before, without /FD: that switch alone decides between
             // a remote and a local call here.
             ExpectLocal();
             EXPECT_EQ(s.PortSpeed, "38400");
           }},
      {.name = "WWIV: type 0 with its socket, the minutes in seconds, LF line ends",
       .lines = {{2, socket}, {4, "WWIV 5.8.0"}, {9, "2700"}},
       .check =
           [=](auto& s) {
             EXPECT_EQ(std::tie(s.StartMinutesLeft, s.ConnectSpeed), std::tuple(45, "38400"));
             ExpectLine(1, 1, socket);
           },
       .bytes = LfLines},
      {"wwiv in any case, its seconds rounded down", {{4, "wwiv"}, {9, "2759"}},
       [](auto& s) { EXPECT_EQ(s.StartMinutesLeft, 45); }},
      {"WWIV seconds beyond the field are the most minutes", {{4, "WWIV"}, {9, "99999999999"}},
       [](auto& s) { EXPECT_EQ(s.StartMinutesLeft, 32767); }},
      {.name = "ENiGMA: type 2 and handle -1, with /FD",
       .lines = {{1, "2"}, {3, "115200"}, {4, "ENiGMA 0.0.14-beta"}, {9, "546"}},
       .check =
           [](auto& s) {
             EXPECT_EQ(std::tie(s.ConnectSpeed, s.StartMinutesLeft), std::tuple("115200", 546));
             ExpectLine(1, 1, "");
           },
       .before = HandedOverByCommandLine},
      {.name = "a line typed on the command line wins over an open socket on line 2",
       .lines = {{1, "2"}, {2, socket}},
       .check =
           [=](auto&) {
             // The socket is open and would be taken on its own, yet its number must not be
             // published: start-up would then have two lines to choose from.
             ExpectLine(1, 1, "");
             EXPECT_EQ(DosEnviron("PORTAL_LINE"), "tcp:127.0.0.1:2323");
           },
       .before = [] { DosSetSetting("PORTAL_LINE", "tcp:127.0.0.1:2323"); }},
      {.name = "so does a descriptor typed there",
       .lines = {{1, "2"}, {2, socket}},
       .check = [=](auto&) { ExpectLine(1, 1, "7"); },
       .before = [] { DosSetSetting("PORTAL_LINE_FD", "7"); }},
      {.name = "a descriptor in the environment gives way to line 2",
       .lines = {{1, "2"}, {2, socket}},
       .check = [=](auto&) { ExpectLine(1, 1, socket); },
       .before = [] { setenv("PORTAL_LINE_FD", "7", 1); }},
      {.name = "type 2 and handle -1 take a descriptor in the environment",
       .lines = {{1, "2"}},
       .check = [=](auto&) { ExpectLine(1, 1, "7"); },
       .before = [] { setenv("PORTAL_LINE_FD", "7", 1); }},
      {"type 1 with a pseudo-terminal", {{1, "1"}, {2, terminal}}, [=](auto&) { ExpectLine(1, 1, terminal); }},
      {"a closed handle is none: type 0 is local", {{2, std::to_string(kClosed)}}, [](auto&) { ExpectLocal(); }},
      {"type 0 with a handle that is no line (a pipe) is local", {{2, pipe}}, [](auto&) { ExpectLocal(); }},
      {"type 0 with a handle that is no line (/dev/null) is local", {{2, devNull}}, [](auto&) { ExpectLocal(); }},
      {.name = "type 1 and a closed handle, with /FD",
       .lines = {{1, "1"}, {2, std::to_string(kClosed)}},
       .check = [](auto&) { ExpectLine(1, 1, ""); },
       .before = HandedOverByCommandLine},
      {.name = "nine lines, through the minutes: no emulation or node",
       .check =
           [](auto& s) {
             EXPECT_EQ(std::tie(s.FullName, s.Alias), std::tuple("John Smith", "Johnny"));
             EXPECT_EQ(std::tie(s.SecurityLevel, s.StartMinutesLeft, s.AnsiMode, s.ColorMode, s.NodeNumber),
                       std::tuple(50, 45, 0, 0, 1));
           },
       .cut = 9},
      {"no real name: the alias is the full name", {{6, ""}},
       [](auto& s) { EXPECT_EQ(std::tie(s.FullName, s.Alias), std::tuple("Johnny", "Johnny")); }},
      {"trailing blanks", {{1, "2 "}, {2, socket + "  "}, {6, "John Smith  "}, {7, "Johnny "}, {10, "1 "}, {11, "3 "}},
       [=](auto& s) {
         EXPECT_EQ(std::tie(s.FullName, s.Alias, s.AnsiMode, s.NodeNumber), std::tuple("John Smith", "Johnny", -1, 3));
         ExpectLine(1, 1, socket);
       }},
      {"emulation 0 is plain text", {{10, "0"}},
       [](auto& s) { EXPECT_EQ(std::tie(s.AnsiMode, s.ColorMode), std::tuple(0, 0)); }},
      {"emulation 4, max graphics, is ANSI colour", {{10, "4"}},
       [](auto& s) { EXPECT_EQ(std::tie(s.AnsiMode, s.ColorMode), std::tuple(-1, -1)); }},
      {"emulation 5 is none the format knows: plain text", {{10, "5"}},
       [](auto& s) { EXPECT_EQ(std::tie(s.AnsiMode, s.ColorMode), std::tuple(0, 0)); }},
      {"a node below 1 is node 1", {{11, "-3"}}, [](auto& s) { EXPECT_EQ(s.NodeNumber, 1); }},
  };
  RunRows(kDoor32, rows);
}

// A comm type and a handle that give the door no line it can talk on.
struct NoLine {
  const char* type;
  std::string handle;
  // The whole second line of the report, without its two leading blanks.
  std::string why;
};

TEST_F(Door32, AFileThatHandsOverNoLineIsReported) {
  // Two kinds of refusal: this text names an open descriptor of the wrong kind, and the next one
  // covers a handle that gives no open descriptor at all, be it -1, a word, a number out of range
  // or a closed one.
  const std::string given = "DOOR32.SYS: line 2 hands over descriptor ";
  const std::string none = " but hands over no connection: start the door with /FD or /LINE=";
  const NoLine cases[] = {
      {"2", Pipe(), given + Pipe() + ", which is a pipe, not a socket"},
      {"1", Socket(), given + Socket() + ", which is a socket, not a terminal"},
      {"2", Listening(), given + Listening() + ", which is a listening socket, not a socket"},
      {"0", Listening(), given + Listening() + ", which is a listening socket, not a socket or a terminal"},
      {"2", Datagram(), given + Datagram() + ", which is a datagram socket, not a socket"},
      {"2", "-1", "DOOR32.SYS: DOOR32.SYS says telnet" + none},
      {"2", "socket", "DOOR32.SYS: DOOR32.SYS says telnet" + none},
      {"2", "99999999999", "DOOR32.SYS: DOOR32.SYS says telnet" + none},
      {"1", std::to_string(kClosed), "DOOR32.SYS: DOOR32.SYS says serial" + none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case ends the door, so the next one needs a fresh start.
    Restart();
    dir.Write("door32.sys", CrLfLines(WithLines(Standard(), {{1, c.type}, {2, c.handle}})));
    const std::string log = FailedRun("door32.sys", "DOOR32.SYS");
    // 68 is "Device unavailable" in the table of messages, and 90 is the location this reader
    // reports from, also for a missing file.
    EXPECT_NE(log.find("ERROR #  68  in Line 90 "), std::string::npos) << log;
    // The line ends on both sides make the match cover the full line, so extra words before or
    // after the reason would fail.
    EXPECT_NE(log.find("\r\n  " + c.why + "\r\n"), std::string::npos) << log;
    // A refused descriptor must not be left in the setting, where a later start could pick it up.
    EXPECT_EQ(DosEnviron("PORTAL_LINE_FD"), "");
  }
}

TEST_F(Door32, AMissingFileIsReportedByTheReader) {
  EXPECT_NE(FailedRun("door32.sys", "DOOR32.SYS").find("ERROR #  53  in Line 90 "), std::string::npos);
}

}  // namespace
