// TRIBBS.SYS read into the session and written back, through the dispatch of
// both.
#include <functional>
#include <map>

#include "getsys/getsys.h"
#include "platform/platform.h"
#include "putsys/putsys.h"
#include "tests/fake/session_fixture.h"

namespace {

using Texts = std::vector<std::string>;
using Numbers = std::vector<int32_t>;
using Edits = std::map<size_t, std::string>;  // line number, from 1, and its text

std::vector<std::string> Edited(std::vector<std::string> lines, const Edits& edits) {
  for (const auto& [n, text] : edits) {
    if (n > lines.size()) lines.resize(n);
    lines[n - 1] = text;
  }
  return lines;
}

const std::vector<std::string> kStandard = {
    "7", "JOHN SMITH", "SECRET", "100", "N", "Y", "45", "555-1234", "Springfield", "01/01/80", "2", "1",
    "2400", "19200", "MNP", "Y", "The Tri BBS", "Sam Sysop"};

// The standard file as it comes back with 30 minutes left.
std::vector<std::string> StandardBack(const Edits& edits) { return Edited(Edited(kStandard, {{7, "30"}}), edits); }

std::string Joined(const std::vector<std::string>& lines, const std::vector<std::string>& ends, bool lastEnded) {
  std::string bytes;
  for (size_t i = 0; i < lines.size(); ++i)
    bytes += lines[i] + (i + 1 < lines.size() || lastEnded ? ends[i % ends.size()] : "");
  return bytes;
}

class TriBbs : public SessionTest {
 protected:
  // The sysop names and the application's paths as configuration lines 3 and 4 left them.
  void Prepare() override {
    SessionRecord& s = CallerSession;
    s.SysopFirstName = s.ConfigLine3 = "source.txt";
    s.SysopLastName = s.ConfigLine4 = "target.txt";
    s.SysopFullName = "source.txt target.txt";
    s.AnsiMode = false;
    s.DropPath = "TRIBBS.SYS";
  }

  std::vector<std::string> WrittenBack() {
    CallerSession.MinutesLeft = 30;
    PutSys();
    return DosOpenInput("TRIBBS.SYS").lines;
  }
};

struct TriBbsCase {
  const char* name;
  Edits file;                   // the standard file with these lines
  std::function<void()> check;  // on the session after reading
  Edits back;                   // the standard file as written back, with these lines
  size_t cutAfter = 0;          // the file ends after this line (0: where the edits leave it)
  std::vector<std::string> ends = {"\r\n"};
  bool lastEnded = true;
};

TEST_F(TriBbs, LineCases) {
  const SessionRecord& s = CallerSession;
  // A file of five lines comes back with the rest empty, but for the numbers and flags.
  Edits fiveLinesBack = {{6, "N"}, {11, "0"}, {12, "0"}, {16, "N"}};
  for (size_t n : {8, 9, 10, 13, 14, 15, 17, 18}) fiveLinesBack[n] = "";
  const TriBbsCase cases[] = {
      {"the standard file",
       {},
       [&] {
         EXPECT_EQ((Texts{s.FullName, s.FirstName, s.Password, s.ExpertText, s.HomePhone, s.City, s.BirthDate,
                          s.ConnectSpeed, s.PortSpeed, s.TriBbsLine15, s.DropBbsName, s.LogonTime, s.LastCallDate}),
                   (Texts{"JOHN SMITH", "JOHN", "SECRET", "N", "555-1234", "Springfield", "01/01/80", "2400", "19200",
                          "MNP", "The Tri BBS", "12:00", "01-01-80"}));
         EXPECT_EQ((Texts{s.SysopFullName, s.SysopFirstName, s.SysopLastName, s.ConfigLine3, s.ConfigLine4}),
                   (Texts{"Sam Sysop", "Sam", "Sysop", "source.txt", "target.txt"}))
             << "the application's source and target stay";
         EXPECT_EQ((Numbers{s.DropType, s.UserRecord, s.SecurityLevel, s.AnsiMode, s.StartMinutesLeft, s.NodeNumber,
                            s.CommPort, s.ErrorCorrected, s.LocalDisplay, s.LogonMinute, s.TimesOn}),
                   (Numbers{10, 7, 100, -1, 45, 2, 1, -1, -1, 720, 1}));
       },
       {}},
      {"both speeds 0 are a local call",
       {{13, "0"}, {14, "0"}},
       [&] {
         EXPECT_EQ((Texts{s.ConnectSpeed, s.PortSpeed}), (Texts{"LOCAL", "LOCAL"}));
       },
       {{13, "0"}, {14, "0"}}},
      {"a port speed of 0 is the connect speed", {{14, "0"}}, [&] { EXPECT_EQ(s.PortSpeed, "2400"); }, {{14, "2400"}}},
      {"0 and a blank is not a local speed",
       {{13, "0 "}, {14, "0"}},
       [&] {
         EXPECT_EQ((Texts{s.ConnectSpeed, s.PortSpeed}), (Texts{"0 ", "0 "}));
       },
       {{13, "0 "}, {14, "0 "}}},
      {"a name that starts with a blank has no first name",
       {{2, " JOHN SMITH"}},
       [&] {
         EXPECT_EQ((Texts{s.FullName, s.FirstName}), (Texts{" JOHN SMITH", ""}));
       },
       {{2, " JOHN SMITH"}}},
      {"a name of one word sets no first name", {{2, "JOHN"}}, [&] { EXPECT_EQ(s.FirstName, ""); }, {{2, "JOHN"}}},
      {"lower-case y is not on",
       {{6, "y"}, {16, "y"}},
       [&] {
         EXPECT_EQ((Numbers{s.AnsiMode, s.ErrorCorrected}), (Numbers{0, 0}));
       },
       {{6, "N"}, {16, "N"}}},
      {"Y between blanks is on",
       {{6, " Y "}, {16, "Y  "}},
       [&] {
         EXPECT_EQ((Numbers{s.AnsiMode, s.ErrorCorrected}), (Numbers{-1, -1}));
       },
       {{6, "Y"}, {16, "Y"}}},
      {"the sysop's name parted at its first blank",
       {{18, "  JOHN VAN DYKE "}},
       [&] {
         EXPECT_EQ((Texts{s.SysopFullName, s.SysopFirstName, s.SysopLastName, s.ConfigLine3, s.ConfigLine4}),
                   (Texts{"JOHN VAN DYKE", "JOHN", "VAN DYKE", "source.txt", "target.txt"}));
       },
       {{18, "JOHN VAN DYKE"}}},
      {"a sysop's name of one word leaves first and last as configured",
       {{18, "SYSOP"}},
       [&] {
         EXPECT_EQ((Texts{s.SysopFullName, s.SysopFirstName, s.SysopLastName}),
                   (Texts{"SYSOP", "source.txt", "target.txt"}));
       },
       {{18, "SYSOP"}}},
      {"text lines keep their blanks",
       {{3, " pass word "}, {5, "  N  "}, {9, "Springfield  "}, {15, " MNP"}},
       [&] {
         EXPECT_EQ((Texts{s.Password, s.ExpertText, s.City, s.TriBbsLine15}),
                   (Texts{" pass word ", "N", "Springfield  ", " MNP"}));
       },
       {{3, " pass word "}, {9, "Springfield  "}, {15, " MNP"}}},
      {"numbers with blanks and beyond their fields",
       {{1, " 07 "}, {4, "99999999999"}, {7, "-99999"}},
       [&] {
         EXPECT_EQ((Numbers{s.UserRecord, s.SecurityLevel, s.StartMinutesLeft}), (Numbers{7, 2147483647, -32768}));
       },
       {{1, "7"}, {4, "99999999999"}}},
      {"node and port are taken as they stand",
       {{11, "0"}, {12, "16"}},
       [&] {
         EXPECT_EQ((Numbers{s.NodeNumber, s.CommPort}), (Numbers{0, 16}));
       },
       {{11, "0"}, {12, "16"}}},
      {"a five-line file comes back with all 18", {}, [&] { EXPECT_EQ(s.SysopFullName, ""); }, fiveLinesBack, 5},
      {"lines after the 18th come back as read",
       {{19, "  an extra line  "}, {20, ""}, {21, "and another"}},
       [] {},
       {{19, "  an extra line  "}, {20, ""}, {21, "and another"}}},
      {"bytes above 127 pass through",
       {{2, "JOS\xc3\x89 M\x81LLER"}, {17, "\xcd\xcd The Tri BBS"}},
       [&] { EXPECT_EQ(s.FirstName, "JOS\xc3\x89"); },
       {{2, "JOS\xc3\x89 M\x81LLER"}, {17, "\xcd\xcd The Tri BBS"}}},
      {"LF alone", {}, [&] { EXPECT_EQ(s.SysopLastName, "Sysop"); }, {}, 0, {"\n"}},
      {"CR alone", {}, [&] { EXPECT_EQ(s.SysopLastName, "Sysop"); }, {}, 0, {"\r"}},
      {"line ends mixed, the last line unterminated",
       {},
       [&] { EXPECT_EQ(s.SysopLastName, "Sysop"); },
       {},
       0,
       {"\r\n", "\n"},
       false},
  };
  for (const TriBbsCase& c : cases) {
    Restart();
    std::vector<std::string> lines = Edited(kStandard, c.file);
    if (c.cutAfter != 0) lines.resize(c.cutAfter);
    dir.Write("tribbs.sys", Joined(lines, c.ends, c.lastEnded));
    GetSys({});
    SCOPED_TRACE(c.name);
    c.check();
    EXPECT_EQ(WrittenBack(), StandardBack(c.back));
  }
}

TEST_F(TriBbs, WhatTheDoorChangedGoesBack) {
  dir.Write("tribbs.sys", Joined(kStandard, {"\r\n"}, true));
  GetSys({});
  SessionRecord& s = CallerSession;
  s.SecurityLevel = 110;
  s.AnsiMode = false;
  s.ErrorCorrected = 0;
  EXPECT_EQ(WrittenBack(), StandardBack({{4, "110"}, {6, "N"}, {16, "N"}}));
}

TEST_F(TriBbs, AFileThatCannotBeReadIsReportedAndLeftAlone) {
  const std::string big(DosTextFileLimit + 1, 'A');
  dir.Write("tribbs.sys", big);
  EXPECT_TRUE(Ends([] { RunDoor([] { GetSys({}); }); }));
  const std::string log = dir.Read("PORTAL.ERR");
  EXPECT_NE(log.find("in Line 73 "), std::string::npos) << log;
  EXPECT_NE(log.find("tribbs.sys"), std::string::npos) << log;
  EXPECT_EQ(dir.Read("tribbs.sys"), big);
}

TEST_F(TriBbs, AMissingFileIsReportedByTheReader) {
  EXPECT_TRUE(Ends([] { GetSys({}); }));
  EXPECT_NE(dir.Read("PORTAL.ERR").find("ERROR #  53  in Line 73 "), std::string::npos);
}

}  // namespace
