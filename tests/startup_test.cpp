// Start-up: the command line, the configuration file and the session it leaves.
#include <fcntl.h>
#include <sys/socket.h>

#include "display/display.h"
#include "tests/fake/session_fixture.h"

using namespace portal;

namespace {

// Starts the door as a program would be started, with a list of arguments, and checks the session,
// the port and the screen that InitDoor leaves. Startup writes a configuration file and a
// DOOR.SYS, Start() builds the arguments and runs the start-up calls in order, and the fake
// platform records which port was opened and how. Tests that start more than once call
// ResetSession and empty CallerSession in between, since settings would otherwise carry over. The
// later tests cover calls that must end during start-up, and what they leave in PORTAL.ERR.
const char* const kDoorSys =
    "COM2:\r\n2400\r\n8\r\n3\r\n19200\r\nY\r\nN\r\nN\r\nN\r\nJOHN SMITH\r\n\r\n\r\n\r\n\r\n100\r\n5\r\n"
    "12/20/26\r\n3600\r\n45\r\nGR\r\n";

class Startup : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The record and the opened mark are cleared after the base set-up, so what a test finds there
    // comes from its own Start().
    CallerSession = SessionRecord{};
    Fake.opened = false;
    // The four lines are the drop file's path, the BBS name and the sysop's first and last name.
    // The blanks around the second and third are there to be trimmed.
    dir.Write("hs12.cfg", "door.sys\r\nTest BBS  \r\n  source.txt\r\ntarget.txt\r\n");
    dir.Write("door.sys", kDoorSys);
  }
  void TearDown() override {
    // The environment outlives a test within the process, so a value left here would change the
    // next start.
    for (const char* name : {"IRQ", "PCBDRIVE", "PCBDIR", "PORTAL_DRIVE_C", "PORTAL_LINE"}) unsetenv(name);
    SessionTest::TearDown();
  }

  // Takes the list by value because it adds the program's name in front and the closing null
  // behind. The count leaves out the null: one argument gives three entries and a count of 2.
  // PlatformStart has to come first, as InitDoor works from the command line it was given.
  static void Start(std::vector<const char*> args) {
    args.insert(args.begin(), "hs12");
    args.push_back(nullptr);
    PlatformStart(static_cast<int>(args.size()) - 1, const_cast<char**>(args.data()));
    CallerSession.DoorName = "Handle Switch";  // as the application does first
    CallerSession.DoorVersion = "1.2";
    InitDoor();
  }
};

TEST_F(Startup, ConfigurationAndDoorSys) {
  Fake.SetTime(10, 30, 15);
  Start({"hs12.cfg", "/FD"});
  const SessionRecord& s = CallerSession;
  // The paths are kept in upper case although the files on disk have lower-case names, so opening
  // them cannot rely on this spelling alone.
  EXPECT_EQ(s.ConfigPath, "HS12.CFG");
  EXPECT_EQ(s.DropPath, "DOOR.SYS");
  EXPECT_EQ(s.BbsName, "Test BBS");
  EXPECT_EQ(s.SysopFirstName, "source.txt");
  EXPECT_EQ(s.SysopLastName, "target.txt");
  EXPECT_EQ(s.SysopFullName, "source.txt target.txt");
  EXPECT_EQ(s.FirstName, "JOHN");
  EXPECT_EQ(s.LocalOnly, 0);
  EXPECT_EQ(s.FossilMode, 1);
  EXPECT_EQ(s.IrqLine, 0);
  // 10 * 60 + 30 minutes. LastKeyTime below counts seconds from midnight instead, 37815.
  EXPECT_EQ(s.StartMinute, 630);
  EXPECT_EQ(s.LastKeyTime, 10 * 3600 + 30 * 60 + 15);
  EXPECT_EQ(s.CrLf, "\r\n");
  EXPECT_EQ(s.EscChar, "\x1b");
  EXPECT_EQ(s.SpaceChar, " ");
  EXPECT_EQ(s.CursorRow, 1);
  EXPECT_EQ(s.CursorCol, 1);
  EXPECT_EQ(s.MinutesLeft, 45) << "the status line counted";
  EXPECT_EQ(LocalText(24, 1, 20), "3 (2400) JOHN SMITH ") << "and was drawn";
  EXPECT_TRUE(Fake.opened);
  EXPECT_EQ(Fake.openedPort, 2);
  EXPECT_TRUE(Fake.openedFossil);
  EXPECT_EQ(s.FossilAnswer, FossilSignature);
}

TEST_F(Startup, Switches) {
  setenv("IRQ", "7", 1);
  // An IRQ number may follow a slash or an asterisk and may come from a macro in either case. A
  // bare asterisk gives 0, and /FD wins over a /5 after it.
  struct {
    std::vector<const char*> args;
    int16_t irq, fossil;
  } cases[] = {
      {{"hs12.cfg", "/5"}, 5, 0},      {{"hs12.cfg", "/%IRQ%"}, 7, 0}, {{"hs12.cfg", "*%irq%"}, 7, 0},
      {{"hs12.cfg", "*"}, 0, 0},       {{"hs12.cfg", "/fd"}, 0, 1},    {{"hs12.cfg", "/FD", "/5"}, 0, 1},
      {{"hs12.cfg"}, 0, 0},
  };
  for (const auto& c : cases) {
    ResetSession();
    CallerSession = SessionRecord{};
    Start(c.args);
    EXPECT_EQ(CallerSession.IrqLine, c.irq) << c.args[1];
    EXPECT_EQ(CallerSession.FossilMode, c.fossil) << c.args[1];
    EXPECT_EQ(Fake.openedFossil, c.fossil == 1);
  }
}

// A BBS that can only fill in arguments names the line there; the switch
// wins over the environment, keeps its case, and is no other switch.
TEST_F(Startup, TheLineAndTheConsoleOnTheCommandLine) {
  // A different line is set in the environment first, so the check below proves that the switch
  // replaced it.
  setenv("PORTAL_LINE", "tcp:127.0.0.1:1", 1);
  Start({"hs12.cfg", "/Line=unix:/srv/Local/BBS.sock", "/console=/dev/pts/7"});
  EXPECT_EQ(DosEnviron("PORTAL_LINE"), "unix:/srv/Local/BBS.sock");
  EXPECT_EQ(DosEnviron("PORTAL_CONSOLE"), "/dev/pts/7");
  EXPECT_EQ(CallerSession.FossilMode, 1) << "a named line is handed over, as with /FD";
  EXPECT_EQ(CallerSession.FullName, "JOHN SMITH") << "\"Local\" in the path is not local mode";
  // Neither the 7 at the end of the console's path nor another part of the two switches is taken
  // for an IRQ number.
  EXPECT_EQ(CallerSession.IrqLine, 0);
  unsetenv("PORTAL_LINE");
  ResetSession();
  CallerSession = SessionRecord{};
  Start({"hs12.cfg", "/LINEFD=5"});
  EXPECT_EQ(DosEnviron("PORTAL_LINE_FD"), "5");
  EXPECT_EQ(DosEnviron("PORTAL_CONSOLE"), "") << "a new command line, new settings";
  EXPECT_EQ(CallerSession.FossilMode, 1);
  ResetSession();
  CallerSession = SessionRecord{};
  Start({"hs12.cfg", "/CONSOLE=/dev/tty1"});
  EXPECT_EQ(CallerSession.FossilMode, 0) << "naming the console hands over no line";
}

// auto asks the caller's terminal where a two-byte UTF-8 character left the
// cursor; one that does not answer in time speaks CP437.
TEST_F(Startup, TheCallersCharacterSet) {
  const struct {
    const char* name;
    std::vector<const char*> args;
    const char* setting;
    std::string answer;
    int16_t utf8;
    bool asked;
    std::string late = "";  // typed at the first wait, as a report's second piece comes
    std::string kept = "";  // what the caller typed around the report, for the door's first question
  } cases[] = {
      {"CP437 by default", {"hs12.cfg", "/FD"}, nullptr, "", 0, false},
      {"utf8 by the setting", {"hs12.cfg", "/FD"}, "utf8", "", 1, false},
      {"UTF-8 on the command line", {"hs12.cfg", "/FD", "/charset=UTF-8"}, nullptr, "", 1, false},
      {"auto, one column: UTF-8", {"hs12.cfg", "/FD"}, "auto", "\x1b[5;2R", 1, true},
      {"auto, two columns: CP437", {"hs12.cfg", "/FD", "/CHARSET=auto"}, nullptr, "\x1b[5;3R", 0, true},
      {"auto, typing before the answer is kept", {"hs12.cfg", "/FD"}, "auto", "xy\r\x1b[12;2R", 1, true, "", "xy\r"},
      {"auto, a report in two pieces", {"hs12.cfg", "/FD"}, "auto", "q\x1b[5;", 1, true, "2R", "q"},
      {"auto, an Esc typed before the report", {"hs12.cfg", "/FD"}, "auto", "\x1bz\x1b[5;3R", 0, true, "", "\x1bz"},
      {"auto, no answer", {"hs12.cfg", "/FD"}, "AUTO", "", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSession();
    CallerSession = SessionRecord{};
    if (c.setting) setenv("PORTAL_CHARSET", c.setting, 1);
    // "ab" is what the caller types after the report. When the report comes in two pieces, it has
    // to follow the second piece, so it is added to the late text instead.
    Fake.Type(c.answer + (c.late.empty() ? "ab" : ""));
    std::string late = c.late.empty() ? "" : c.late + "ab";
    // The exchange empties the text as it is typed, so the second piece arrives once and further
    // waits type nothing.
    Fake.onLineWait = [&late] { Fake.Type(std::exchange(late, "")); };
    Fake.TakeSent();
    int64_t started = Fake.milliseconds;
    Start(c.args);
    unsetenv("PORTAL_CHARSET");
    EXPECT_EQ(CallerSession.CallerUtf8, c.utf8);
    std::string sent = Fake.TakeSent();
    // From column 1 the door sends the two bytes of é and asks for the cursor's position. A UTF-8
    // terminal draws one character and reports column 2; a CP437 terminal draws two and reports
    // column 3.
    EXPECT_EQ(sent.find("\r\xc3\xa9\x1b[6n") != std::string::npos, c.asked) << sent;
    if (c.asked) {
      EXPECT_NE(sent.find("\r        \r"), std::string::npos) << "the character rubbed out again";
    }
    // The hook refers to this round's local text, so it must go before the round ends.
    Fake.onLineWait = nullptr;
    // Without an answer the door has read "ab" while waiting for one. It is then no longer in the
    // line but in CallerAhead, which the next check expects; no typing may be lost either way.
    EXPECT_EQ(std::string(Fake.incoming.begin(), Fake.incoming.end()), c.answer.empty() && c.asked ? "" : "ab")
        << "what the caller typed after the answer is left for the door";
    EXPECT_EQ(CallerSession.CallerAhead, c.kept + (c.answer.empty() && c.asked ? "ab" : ""));
    if (c.asked && c.answer.empty()) {
      // The wait for an answer lasts 200 ms on the fake clock.
      EXPECT_EQ(Fake.milliseconds - started, 200);
    }
  }
}

TEST_F(Startup, ACharsetSettingThatNamesNoneIsLogged) {
  setenv("PORTAL_CHARSET", "latin1", 1);
  Start({"hs12.cfg", "/FD"});
  unsetenv("PORTAL_CHARSET");
  // An unknown name does not stop the start: the door falls back to CP437 and notes the setting in
  // its error file.
  EXPECT_EQ(CallerSession.CallerUtf8, 0);
  std::string log = dir.Read("PORTAL.ERR");
  EXPECT_NE(log.find("PORTAL_CHARSET=latin1: not cp437, utf8 or auto; the door speaks CP437"), std::string::npos)
      << log;
}

TEST_F(Startup, LocalModeInAnyCase) {
  for (const char* word : {"local", "LOCAL", "Local"}) {
    ResetSession();
    CallerSession = SessionRecord{};
    Fake.opened = false;
    // The date is set because LastCallDate is made from it, here without separators.
    Fake.year = 2026, Fake.month = 12, Fake.day = 22;
    Fake.SetTime(9, 5, 0);
    Start({word});
    const SessionRecord& s = CallerSession;
    EXPECT_EQ(s.FullName, "SysOp");
    EXPECT_EQ(s.FirstName, "SysOp");
    // There is no drop file to set a limit, so the session gets a fixed 999 minutes.
    EXPECT_EQ(s.StartMinutesLeft, 999);
    EXPECT_EQ(s.TimesOn, 1);
    EXPECT_EQ(s.BbsName, "Local");
    EXPECT_EQ(s.CommPort, 1);
    EXPECT_EQ(s.LocalOnly, 1);
    EXPECT_EQ(s.NodeNumber, 1);
    EXPECT_EQ(s.LocalDisplay, -1);
    // Padded to two digits here, unlike the "9:30" that an SFDOORS.DAT gives. The minute of the
    // day is 9 * 60 + 5 = 545.
    EXPECT_EQ(s.LogonTime, "09:05");
    EXPECT_EQ(s.LogonMinute, 545);
    EXPECT_EQ(s.LastCallDate, "122226");
    EXPECT_EQ(s.ConnectSpeed, "LOCAL");
    EXPECT_EQ(s.PortSpeed, "LOCAL");
    EXPECT_EQ(s.AnsiMode, -1);
    EXPECT_EQ(s.ColorMode, -1);
    EXPECT_EQ(s.DropType, 0);
    EXPECT_EQ(s.DropPath, "") << "no configuration read";
    EXPECT_FALSE(Fake.opened) << "no port opened";
  }
}

TEST_F(Startup, LocalAsASwitchAndNotInsideAPath) {
  Start({"hs12.cfg", "local"});
  EXPECT_EQ(CallerSession.FullName, "SysOp");
  ResetSession();
  CallerSession = SessionRecord{};
  dir.Write("usr/local/bbs/hs12.cfg", "door.sys\r\nTest BBS\r\nsource.txt\r\ntarget.txt\r\n");
  // The word stands between slashes in the middle of the argument. Local mode may be chosen only
  // when the argument as a whole is that word.
  std::string path = dir.path + "/usr/local/bbs/hs12.cfg";
  Start({path.c_str(), "/FD"});
  EXPECT_EQ(CallerSession.FullName, "JOHN SMITH") << "a path under /usr/local is not local mode";
  EXPECT_EQ(CallerSession.FossilMode, 1);
}

TEST_F(Startup, MacrosInTheDropPath) {
  dir.Write("bbs/node1/door.sys", kDoorSys);
  // The macro names are in lower case and the variables in upper case, so the lookup must ignore
  // case.
  dir.Write("hs12.cfg", "%pcbdrive%%pcbdir%\\node1\\door.sys\r\nTest BBS\r\nsource.txt\r\ntarget.txt\r\n");
  setenv("PCBDRIVE", "C:", 1);
  setenv("PCBDIR", "\\bbs", 1);
  // Tells the door which folder drive C: stands for, so C:\bbs leads into the test's own folder.
  setenv("PORTAL_DRIVE_C", dir.path.c_str(), 1);
  Start({"hs12.cfg"});
  // Only the text written in the configuration is put in upper case; "C:" and "\bbs" come from the
  // variables and keep theirs.
  EXPECT_EQ(CallerSession.DropPath, "C:\\bbs\\NODE1\\DOOR.SYS") << "the values go in unchanged";
  EXPECT_EQ(CallerSession.FullName, "JOHN SMITH");
}

// The drop file the configuration names, though another folder matches its
// path without regard to case and comes first in name order.
TEST_F(Startup, TheDropFileIsReadWhereTheConfigurationWritesIt) {
  std::string other = kDoorSys;
  // Both names have ten characters, so the two files differ only in the caller, and FullName tells
  // which one was read.
  other.replace(other.find("JOHN SMITH"), 10, "MARY JONES");
  // A capital N sorts before a small n, so a search that took the first match regardless of case
  // would read this file.
  dir.Write("Node1/door.sys", other);
  dir.Write("node1/door.sys", kDoorSys);
  dir.Write("hs12.cfg", "node1/door.sys\r\nTest BBS\r\nsource.txt\r\ntarget.txt\r\n");
  Start({"hs12.cfg", "/FD"});
  EXPECT_EQ(CallerSession.DropPath, "NODE1/DOOR.SYS");
  EXPECT_EQ(CallerSession.FullName, "JOHN SMITH");
  // so also when a macro in lower case gives the folder
  ResetSession();
  CallerSession = SessionRecord{};
  setenv("PCBDIR", "node1", 1);
  // The path the session shows, node1/DOOR.SYS, now names this other file exactly. The door must
  // still read door.sys, as the configuration spells it, and so find JOHN SMITH.
  dir.Write("node1/DOOR.SYS", other);
  dir.Write("hs12.cfg", "%pcbdir%/door.sys\r\nTest BBS\r\nsource.txt\r\ntarget.txt\r\n");
  Start({"hs12.cfg", "/FD"});
  EXPECT_EQ(CallerSession.DropPath, "node1/DOOR.SYS");
  EXPECT_EQ(CallerSession.FullName, "JOHN SMITH");
  unsetenv("PCBDIR");
}

TEST_F(Startup, ADropFileThatSaysLocalOpensNoPort) {
  std::string lines = kDoorSys;
  lines.replace(lines.find("2400"), 4, "LOCAL");
  dir.Write("door.sys", lines);
  Start({"hs12.cfg", "/FD"});
  EXPECT_EQ(CallerSession.LocalOnly, 1);
  EXPECT_EQ(CallerSession.CommPort, 2) << "the port number is kept";
  EXPECT_FALSE(Fake.opened);
}

// Standard input and output of the door, for one step.
class StdioAs {
 public:
  // Keeps copies of the old descriptors, which the destructor puts back before it closes them. The
  // caller still owns fd.
  explicit StdioAs(int fd) : in_(dup(0)), out_(dup(1)) {
    dup2(fd, 0);
    dup2(fd, 1);
  }
  ~StdioAs() {
    dup2(in_, 0);
    dup2(out_, 1);
    close(in_);
    close(out_);
  }

 private:
  int in_, out_;
};

// With no console, a drop file that says local is no proof that the sysop
// is at the terminal: the call runs headless on the line, or ends at once.
TEST_F(Startup, ALocalDropFileWithoutAConsoleRunsOnTheLine) {
  std::string lines = kDoorSys;
  // Port 0 is how this DOOR.SYS says the call is local; the speed stays 2400.
  lines.replace(0, 5, "COM0:");
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int null = open("/dev/null", O_RDWR);
  struct Case {
    const char* name;
    int stdio;
    const char* lineFd;
    bool runs;
  } cases[] = {{"standard input and output a socket", pair[0], nullptr, true},
               {"standard input and output /dev/null", null, nullptr, false},
               {"a descriptor named in the environment", null, "5", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSession();
    CallerSession = SessionRecord{};
    Fake.opened = Fake.openedFossil = false;
    // Takes the sysop's terminal away, which is what makes the door look for a line instead.
    Fake.console = false;
    dir.Write("door.sys", lines);
    // Each round must find only its own messages in the error file.
    unlink(dir.At("PORTAL.ERR").c_str());
    if (c.lineFd) setenv("PORTAL_LINE_FD", c.lineFd, 1);
    bool ended;
    {
      // The block ends before the checks, because a failed check prints to standard output, which
      // must be the test's own again by then.
      StdioAs stdio(c.stdio);
      ended = Ends([] { Start({"hs12.cfg"}); });
    }
    unsetenv("PORTAL_LINE_FD");
    EXPECT_EQ(ended, !c.runs);
    EXPECT_EQ(Fake.openedFossil, c.runs) << "the handed-over line, never a serial port";
    EXPECT_EQ(CallerSession.LocalOnly, c.runs ? 0 : 1);
    if (c.runs) {
      // The drop file said port 0, but the line is opened as port 1.
      EXPECT_EQ(Fake.openedPort, 1);
    }
    EXPECT_EQ(dir.Read("PORTAL.ERR").find("a local call needs the sysop's terminal") != std::string::npos, !c.runs);
  }
  close(pair[0]);
  close(pair[1]);
  close(null);
}

// The lambdas below capture nothing, so the word reaches them through this variable.
const char* switchWord = nullptr;  // the switch the door under the error trap starts with

TEST_F(Startup, AnEmptyLineSwitchIsAnError) {
  for (const char* word : {"/LINEFD=", "/LINE="}) {
    SCOPED_TRACE(word);
    ResetSession();
    CallerSession = SessionRecord{};
    unlink(dir.At("PORTAL.ERR").c_str());
    switchWord = word;
    // A count, so that an attempt to open a port shows even after earlier rounds.
    int opens = Fake.opens;
    // RunDoor traps the error raised in Start and writes the report that is read below; Ends then
    // sees the door finish.
    EXPECT_TRUE(Ends([] { RunDoor([] { Start({"hs12.cfg", switchWord}); }); }));
    std::string log = dir.Read("PORTAL.ERR");
    EXPECT_NE(log.find("ERROR #  68  in Line 9907 "), std::string::npos) << log;
    EXPECT_NE(log.find(std::string(word) + " on the command line names nothing: give "), std::string::npos) << log;
    EXPECT_EQ(Fake.opens, opens) << "no fall-back to standard input and output";
  }
}

TEST_F(Startup, FossilWithoutALineSaysSoAndEnds) {
  // Makes the fake line report that it cannot be used, although /FD asks for it.
  Fake.usable = false;
  EXPECT_TRUE(Ends([] { Start({"hs12.cfg", "/FD"}); }));
  EXPECT_EQ(LocalText(10, 25, 30), "Fossil driver not initialized!") << "centred on row 10";
  EXPECT_EQ(Fake.pausedSeconds, 5);
  EXPECT_NE(Fake.sent.find("Thank you for using \x1b[0m\x1b[1;31;40mHandle Switch"), std::string::npos)
      << "the goodbye, in colour for the caller's ANSI terminal";
  // The drop file had 20 lines when it was read. It comes back with 32, so the normal way out,
  // with its write-back, runs even when no line could be opened.
  EXPECT_EQ(DosOpenInput("door.sys").lines.size(), 32u) << "written back";
}

}  // namespace
