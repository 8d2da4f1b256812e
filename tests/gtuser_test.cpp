// GTUSER.BBS read into the session through the dispatch, with the port and
// node of the configuration; the file is never written back.
#include <functional>
#include <map>

#include "getsys/getsys.h"
#include "putsys/putsys.h"
#include "tests/fake/session_fixture.h"

using namespace portal;

namespace {

using Texts = std::vector<std::string>;
using Numbers = std::vector<int32_t>;

// The standard line with some of its words replaced, by position from 0.
std::string Line(const std::map<size_t, std::string>& words = {}) {
  // Ten words with one space between neighbours give the nine spaces the reader needs. Log-on at
  // 11:50 and limits of 60 and 45 minutes are what the expected times below are worked out from.
  std::vector<std::string> standard = {"A",    "JOHN",     "SMITH", "0",  "19200,2400",
                                       "ANSI", "12-20-26", "60",    "45", "11:50"};
  // Positions must be 0 to 9, since the index is unchecked. A word may hold spaces itself: "
  // 12-20-26" at 6 puts two spaces in a row.
  for (const auto& [at, word] : words) standard[at] = word;
  std::string line = standard[0];
  for (size_t i = 1; i < standard.size(); ++i) line += " " + standard[i];
  return line;
}

// Restart runs Prepare after ResetSession, so these values replace the fixture's ANSI, colour,
// port 1 and node 1. Without that, a reader that left those fields alone could pass for one that
// set them.
class GtUser : public SessionTest {
 protected:
  // As at process start: nothing known of the terminal, port or node.
  void Prepare() override {
    CallerSession.AnsiMode = CallerSession.ColorMode = false;
    CallerSession.CommPort = CallerSession.NodeNumber = 0;
    // A relative name, found because SetUp changes into the test's own directory.
    CallerSession.DropPath = "GTUSER.BBS";
  }
};

// The text and numbers are copied into the returned check, which runs long after this call has
// ended; CallerSession is global, so it is looked at only when the check runs.
std::function<void()> PortAndNode(std::string text, int16_t port, int16_t node) {
  return [=] {
    EXPECT_EQ(CallerSession.ComPortText, text);
    EXPECT_EQ((Numbers{CallerSession.CommPort, CallerSession.NodeNumber}), (Numbers{port, node}));
  };
}

struct GtUserCase {
  const char* name;
  // Exact bytes, line ends included, compared again after the write-back.
  std::string file;
  std::function<void()> check;           // on the session after reading
  std::vector<std::string> config = {};  // configuration lines 5 and 6
  // Noon is minute 720, ten after the standard log-on at 710, so 45 - 10 = 35 minutes are left.
  // The midnight case sets 5 (00:05) against a 23:55 log-on, again ten minutes, and expects the
  // same 35.
  int clockMinute = 12 * 60;
};

TEST_F(GtUser, LineCases) {
  // Restart assigns a new record into the same global object, so this reference stays good for
  // every case.
  const SessionRecord& s = CallerSession;
  // The level cases pin down a descending code: a to z give 26 to 1, A to Z 52 to 27, 0 to 9 62 to
  // 53, and other characters 63. So "5Zz" gives 62 - 5 = 57.
  const GtUserCase cases[] = {
      {"the standard line", Line() + "\r\n",
       [&] {
         EXPECT_EQ((Texts{s.FirstName, s.LastName, s.FullName, s.PortSpeed, s.ConnectSpeed, s.LastCallDate, s.LogonTime,
                          s.ComPortText}),
                   (Texts{"JOHN", "SMITH", "JOHN SMITH", "19200", "2400", "12-20-26", "11:50", ""}));
         // 35: the smaller limit, 45, less the 10 minutes since log-on
         EXPECT_EQ((Numbers{s.DropType, s.SecurityLevel, s.LocalOnly, s.ColorMode, s.AnsiMode, s.LogonMinute,
                            s.StartMinutesLeft, s.LocalDisplay, s.CommPort, s.NodeNumber}),
                   (Numbers{9, 52, 0, -1, -1, 710, 35, -1, 1, 1}));
       }},
      {"code a", Line({{0, "a"}}), [&] { EXPECT_EQ(s.SecurityLevel, 26); }},
      {"code z", Line({{0, "z"}}), [&] { EXPECT_EQ(s.SecurityLevel, 1); }},
      {"code Z", Line({{0, "Z"}}), [&] { EXPECT_EQ(s.SecurityLevel, 27); }},
      {"code 0", Line({{0, "0"}}), [&] { EXPECT_EQ(s.SecurityLevel, 62); }},
      {"only the first character codes the level", Line({{0, "5Zz"}}), [&] { EXPECT_EQ(s.SecurityLevel, 57); }},
      {"code 9", Line({{0, "9"}}), [&] { EXPECT_EQ(s.SecurityLevel, 53); }},
      {"code #", Line({{0, "#"}}), [&] { EXPECT_EQ(s.SecurityLevel, 63); }},
      {"a byte above 127 is any other character", Line({{0, "\xc3\x89"}}), [&] { EXPECT_EQ(s.SecurityLevel, 63); }},
      {"a lone ; is a blank last name", Line({{2, ";"}}),
       [&] {
         // The lone ; turns into one space, and the full name adds its own separator, hence two
         // spaces after JOHN.
         EXPECT_EQ(s.LastName, " ");
         EXPECT_EQ(s.FullName, "JOHN  ");
       }},
      {"a connect speed alone", Line({{4, "2400"}}),
       [&] {
         EXPECT_EQ(s.ConnectSpeed, "2400");
         EXPECT_EQ(s.PortSpeed, "");
         EXPECT_EQ(s.LocalOnly, 0);
       }},
      {"LOCAL is a local call", Line({{4, "LOCAL"}}),
       [&] {
         EXPECT_EQ(s.ConnectSpeed, "LOCAL");
         EXPECT_EQ(s.LocalOnly, 1);
       }},
      {"LOCAL anywhere in the speed word", Line({{4, "38400,LOCAL1"}}),
       [&] {
         // The part behind the comma is LOCAL1, yet the connect speed becomes plain LOCAL.
         EXPECT_EQ(s.PortSpeed, "38400");
         EXPECT_EQ(s.ConnectSpeed, "LOCAL");
         EXPECT_EQ(s.LocalOnly, 1);
       }},
      // The graphics word ANSI is the caller's terminal, with colour; any other leaves both off.
      {"only ANSI upper-case turns colour and ANSI on", Line({{5, "ansi"}}),
       [&] { EXPECT_EQ((Numbers{s.ColorMode, s.AnsiMode}), (Numbers{0, 0})); }},
      {"graphics MONO", Line({{5, "MONO"}}), [&] { EXPECT_EQ((Numbers{s.ColorMode, s.AnsiMode}), (Numbers{0, 0})); }},
      {"the smaller limit counts", Line({{7, "30"}, {8, "90"}}), [&] { EXPECT_EQ(s.StartMinutesLeft, 20); }},
      {"logged on before midnight", Line({{9, "23:55"}}), [&] { EXPECT_EQ(s.StartMinutesLeft, 35); }, {}, 5},
      {"a space right after the sixth one is not the seventh", Line({{6, " 12-20-26"}}),
       [&] {
         // The extra space is neither counted nor kept in the date, so the limits and log-on time
         // behind it are still cut at the right places.
         EXPECT_EQ(s.LastCallDate, "12-20-26");
         EXPECT_EQ(s.StartMinutesLeft, 35);
       }},
      {"blanks around the line are trimmed", "  " + Line() + "   \r\n",
       [&] {
         EXPECT_EQ(s.SecurityLevel, 52);
         EXPECT_EQ(s.LogonMinute, 710);
       }},
      {"LF alone", Line() + "\n", [&] { EXPECT_EQ(s.LogonTime, "11:50"); }},
      {"CR alone", Line() + "\r", [&] { EXPECT_EQ(s.LogonTime, "11:50"); }},
      {"line ends mixed, the last line unterminated", Line() + "\n\r\nmore", [&] { EXPECT_EQ(s.LogonTime, "11:50"); }},
      {"Ctrl-Z ends the file", Line() + "\x1a", [&] { EXPECT_EQ(s.LogonTime, "11:50"); }},
      {"bytes above 127 pass through", Line({{1, "JOS\xc3\x89"}, {2, "M\x81LLER"}}),
       [&] { EXPECT_EQ(s.FullName, "JOS\xc3\x89 M\x81LLER"); }},
      {"configuration line 5 names the port", Line(), PortAndNode("2", 2, 1), {"2"}},
      {"COM2 is no bare number, so port 1", Line(), PortAndNode("COM2", 1, 1), {"COM2"}},
      {"configuration line 6 names the node", Line(), PortAndNode("3", 3, 7), {"3", "7"}},
      {"port and node below 1 are 1", Line(), PortAndNode("0", 1, 1), {"0", "-4"}},
  };
  for (const GtUserCase& c : cases) {
    Restart();
    // Set after Restart, which resets the scripted machine, and before GetSys, which works out the
    // minutes left from the clock.
    Fake.SetTime(c.clockMinute / 60, c.clockMinute % 60, 0);
    dir.Write("gtuser.bbs", c.file);
    GetSys(c.config);
    SCOPED_TRACE(c.name);
    c.check();
    // Differs from the minutes just read, so a writer that did put the time back would change the
    // file.
    CallerSession.MinutesLeft = 1;
    PutSys();
    EXPECT_EQ(dir.Read("gtuser.bbs"), c.file) << "nothing is written back";
  }
}

TEST_F(GtUser, ALineThatCannotBeCutIsARunTimeError) {
  // The binary case gives its length, 9, because the string would otherwise end at its leading
  // NUL.
  const struct {
    std::string file;
    const char* why;
  } cases[] = {
      {"", "the first line is empty"},
      {"   \r\nA JOHN SMITH\r\n", "the first line is empty"},
      {"A JOHN SMITH 0 2400 ANSI 12-20-26 60 45\r\n", "nine spaces"},
      {"A JOHN SMITH 0 2400 ANSI  60 45 11:50\r\n", "nine spaces"},  // but the seventh right behind the sixth
      {std::string("\x00\x01\xfe\xff\x7f GT\x00", 9), "nine spaces"},
  };
  for (const auto& c : cases) {
    Restart();
    // The directory outlives Restart, so an earlier case's log could otherwise satisfy the
    // searches below.
    unlink(dir.At("PORTAL.ERR").c_str());
    dir.Write("gtuser.bbs", c.file);
    // RunDoor logs the run-time error and ends the door; Ends accepts DoorEnded alone.
    EXPECT_TRUE(Ends([] { RunDoor([] { GetSys({}); }); }));
    const std::string log = dir.Read("PORTAL.ERR");
    EXPECT_NE(log.find("ERROR #  5  in Line 45 "), std::string::npos) << c.why;
    EXPECT_NE(log.find("GTUSER.BBS: "), std::string::npos) << c.why;
    EXPECT_NE(log.find(c.why), std::string::npos) << log;
    EXPECT_EQ(dir.Read("gtuser.bbs"), c.file);
  }
}

// No file is written first, and GetSys runs without RunDoor, so both the log entry and the ending
// come from the reading itself.
TEST_F(GtUser, AMissingFileIsReportedByTheReader) {
  EXPECT_TRUE(Ends([] { GetSys({}); }));
  EXPECT_NE(dir.Read("PORTAL.ERR").find("ERROR #  53  in Line 45 "), std::string::npos);
}

}  // namespace
