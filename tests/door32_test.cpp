// DOOR32.SYS read into the session through the dispatch, from a file the BBS
// named in lower case, with real descriptors handed over on line 2; the file
// is never written back.
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <tuple>

#include "platform/platform.h"
#include "portal/session.h"
#include "tests/fake/drop_file_rows.h"

namespace {

// As Synchronet writes it for a door on standard input and output.
Lines Standard() { return {"0", "-1", "38400", "Synchronet 3.20a", "7", "John Smith", "Johnny", "50", "45", "1", "2"}; }

const DropFormat kDoor32 = {
    .dropType = 11, .onDisk = "door32.sys", .dropPath = "DOOR32.SYS", .file = Standard(), .back = {}, .readOnly = true};

constexpr int kClosed = 900;  // a descriptor number nothing in the test opens

// The line as the reader leaves it for the start-up to open.
void ExpectLine(int16_t port, int16_t handedOver, const std::string& fd) {
  const SessionRecord& s = CallerSession;
  EXPECT_EQ(std::tie(s.CommPort, s.FossilMode), std::tuple(port, handedOver));
  EXPECT_EQ(DosEnviron("PORTAL_LINE_FD"), fd);
}

void ExpectLocal() {
  ExpectLine(0, 0, "");
  EXPECT_EQ(CallerSession.ConnectSpeed, "LOCAL");
}

// "/FD" on the command line, as start-up leaves it.
void HandedOverByCommandLine() { CallerSession.FossilMode = true; }

class Door32 : public DropFileTest {
 protected:
  int socketPair[2] = {-1, -1};
  int pipeEnds[2] = {-1, -1};
  int ptyMaster = -1, ptySlave = -1;

  void SetUp() override {
    DropFileTest::SetUp();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, socketPair), 0);
    ASSERT_EQ(pipe(pipeEnds), 0);
    ASSERT_EQ(openpty(&ptyMaster, &ptySlave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(fcntl(kClosed, F_GETFD), -1);
  }

  void TearDown() override {
    for (int fd : {socketPair[0], socketPair[1], pipeEnds[0], pipeEnds[1], ptyMaster, ptySlave}) close(fd);
    DropFileTest::TearDown();
  }

  std::string Socket() const { return std::to_string(socketPair[1]); }
  std::string Pipe() const { return std::to_string(pipeEnds[0]); }
  std::string Terminal() const { return std::to_string(ptySlave); }
};

TEST_F(Door32, LineCases) {
  const std::string socket = Socket(), terminal = Terminal();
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
             ExpectLine(1, 1, "");
           },
       .before = HandedOverByCommandLine},
      {.name = "type 0 and handle -1 without /FD is a local call",
       .check =
           [](auto& s) {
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
      {.name = "type 2 with an open socket, over a line named on the command line",
       .lines = {{1, "2"}, {2, socket}},
       .check =
           [=](auto&) {
             ExpectLine(1, 1, socket);
             EXPECT_EQ(DosEnviron("PORTAL_LINE"), "");
           },
       .before = [] { DosSetSetting("PORTAL_LINE", "tcp:127.0.0.1:2323"); }},
      {"type 1 with a pseudo-terminal", {{1, "1"}, {2, terminal}}, [=](auto&) { ExpectLine(1, 1, terminal); }},
      {"a closed handle is none: type 0 is local", {{2, std::to_string(kClosed)}}, [](auto&) { ExpectLocal(); }},
      {"a closed handle is none: type 1 is serial port 1", {{1, "1"}, {2, std::to_string(kClosed)}},
       [](auto& s) {
         ExpectLine(1, 0, "");
         EXPECT_EQ(s.ConnectSpeed, "38400");
       }},
      {"type 2 and handle -1 without /FD is serial port 1", {{1, "2"}}, [](auto&) { ExpectLine(1, 0, ""); }},
      {.name = "an empty file",
       .check =
           [](auto& s) {
             EXPECT_EQ(std::tie(s.FullName, s.Alias, s.BbsSoftware, s.PortSpeed), std::tuple("", "", "", ""));
             EXPECT_EQ(std::tie(s.UserRecord, s.SecurityLevel, s.StartMinutesLeft, s.AnsiMode, s.NodeNumber),
                       std::tuple(0, 0, 0, 0, 1));
             ExpectLocal();
           },
       .cut = 0},
      {.name = "six lines: no alias, level, minutes, emulation or node",
       .check =
           [](auto& s) {
             EXPECT_EQ(std::tie(s.FullName, s.Alias), std::tuple("John Smith", ""));
             EXPECT_EQ(std::tie(s.SecurityLevel, s.StartMinutesLeft, s.AnsiMode, s.ColorMode, s.NodeNumber),
                       std::tuple(0, 0, 0, 0, 1));
           },
       .cut = 6},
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

// A comm type, and a handle that is not the kind it says.
struct WrongKind {
  const char* type;
  std::string handle;
  const char* why;
};

TEST_F(Door32, AHandleOfTheWrongKindIsReported) {
  const WrongKind cases[] = {
      {"2", Pipe(), "which is a pipe, not a socket"},
      {"1", Socket(), "which is a socket, not a terminal"},
      {"0", Pipe(), "which is a pipe, not a socket or a terminal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Restart();
    dir.Write("door32.sys", CrLfLines(WithLines(Standard(), {{1, c.type}, {2, c.handle}})));
    const std::string log = FailedRun("door32.sys", "DOOR32.SYS");
    EXPECT_NE(log.find("ERROR #  68  in Line 90 "), std::string::npos) << log;
    EXPECT_NE(log.find("DOOR32.SYS: line 2 hands over descriptor " + c.handle + ", " + c.why), std::string::npos)
        << log;
    EXPECT_EQ(DosEnviron("PORTAL_LINE_FD"), "");
  }
}

TEST_F(Door32, AMissingFileIsReportedByTheReader) {
  EXPECT_NE(FailedRun("door32.sys", "DOOR32.SYS").find("ERROR #  53  in Line 90 "), std::string::npos);
}

}  // namespace
