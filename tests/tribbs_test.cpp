// TRIBBS.SYS read into the session and written back, through the dispatch
// and the door's exit, from a file the BBS named in lower case.
#include <tuple>

#include "portal/session.h"
#include "tests/fake/drop_file_rows.h"

using namespace portal;

namespace {

Lines Standard() {
  return {"7", "JOHN SMITH", "SECRET", "100", "N", "Y", "45", "555-1234", "Springfield", "01/01/80", "2", "1",
          "2400", "19200", "MNP", "Y", "The Tri BBS", "Sam Sysop"};
}

// At 12:00, fifteen minutes in the door: 45 minutes left become 30.
const DropFormat kTriBbs = {10, "tribbs.sys", "TRIBBS.SYS", Standard(), WithLines(Standard(), {{7, "30"}}), 15};

class TriBbs : public DropFileTest {
 protected:
  // The sysop's names and the application's paths as configuration lines 3 and 4 left them.
  void Prepare() override {
    DropFileTest::Prepare();
    SessionRecord& s = CallerSession;
    s.SysopFirstName = s.ConfigLine3 = "source.txt";
    s.SysopLastName = s.ConfigLine4 = "target.txt";
    s.SysopFullName = "source.txt target.txt";
  }
};

TEST_F(TriBbs, LineCases) {
  // A file of seven lines comes back with the rest empty, but for the numbers and flags.
  LineTexts sevenLinesBack = Each({8, 9, 10, 13, 14, 15, 17, 18}, "");
  sevenLinesBack.insert({{7, "30"}, {11, "0"}, {12, "0"}, {16, "N"}});
  const DropRow rows[] = {
      {.name = "the standard file",
       .check =
           [](const SessionRecord& s) {
             EXPECT_EQ(std::tie(s.UserRecord, s.FullName, s.FirstName, s.Password, s.SecurityLevel),
                       std::tuple(7, "JOHN SMITH", "JOHN", "SECRET", 100));
             EXPECT_EQ(std::tie(s.ExpertText, s.AnsiMode, s.StartMinutesLeft, s.HomePhone, s.City, s.BirthDate),
                       std::tuple("N", -1, 45, "555-1234", "Springfield", "01/01/80"));
             EXPECT_EQ(std::tie(s.NodeNumber, s.CommPort, s.ConnectSpeed, s.PortSpeed, s.TriBbsLine15),
                       std::tuple(2, 1, "2400", "19200", "MNP"));
             EXPECT_EQ(std::tie(s.ErrorCorrected, s.DropBbsName), std::tuple(-1, "The Tri BBS"));
             EXPECT_EQ(std::tie(s.SysopFullName, s.SysopFirstName, s.SysopLastName, s.ConfigLine3, s.ConfigLine4),
                       std::tuple("Sam Sysop", "Sam", "Sysop", "source.txt", "target.txt"))
                 << "the application's source and target stay";
             // what the file does not say
             EXPECT_EQ(std::tie(s.LocalDisplay, s.LogonTime, s.LogonMinute, s.TimesOn, s.LastCallDate, s.DropType),
                       std::tuple(-1, "12:00", 720, 1, "01-01-80", 10));
           }},
      {"both speeds 0 are a local call", {{13, "0"}, {14, "0"}},
       [](auto& s) { EXPECT_EQ(std::tie(s.ConnectSpeed, s.PortSpeed), std::tuple("LOCAL", "LOCAL")); },
       {{13, "0"}, {14, "0"}}},
      {"a port speed of 0 is the connect speed", {{14, "0"}}, [](auto& s) { EXPECT_EQ(s.PortSpeed, "2400"); },
       {{14, "2400"}}},
      {"0 and a blank is not a local speed", {{13, "0 "}, {14, "0"}},
       [](auto& s) { EXPECT_EQ(std::tie(s.ConnectSpeed, s.PortSpeed), std::tuple("0 ", "0 ")); },
       {{13, "0 "}, {14, "0 "}}},
      {"a name that starts with a blank has no first name", {{2, " JOHN SMITH"}},
       [](auto& s) { EXPECT_EQ(std::tie(s.FullName, s.FirstName), std::tuple(" JOHN SMITH", "")); },
       {{2, " JOHN SMITH"}}},
      {"a name of one word sets no first name", {{2, "JOHN"}}, [](auto& s) { EXPECT_EQ(s.FirstName, ""); },
       {{2, "JOHN"}}},
      {"lower-case y is not on", {{6, "y"}, {16, "y"}},
       [](auto& s) { EXPECT_EQ(std::tie(s.AnsiMode, s.ErrorCorrected), std::tuple(0, 0)); },
       {{6, "N"}, {16, "N"}}},
      {"Y between blanks is on", {{6, " Y "}, {16, "Y  "}},
       [](auto& s) { EXPECT_EQ(std::tie(s.AnsiMode, s.ErrorCorrected), std::tuple(-1, -1)); },
       {{6, "Y"}, {16, "Y"}}},
      {"the sysop's name parted at its first blank", {{18, "  JOHN VAN DYKE "}},
       [](auto& s) {
         EXPECT_EQ(std::tie(s.SysopFullName, s.SysopFirstName, s.SysopLastName, s.ConfigLine3, s.ConfigLine4),
                   std::tuple("JOHN VAN DYKE", "JOHN", "VAN DYKE", "source.txt", "target.txt"));
       },
       {{18, "JOHN VAN DYKE"}}},
      {"a sysop's name of one word leaves first and last as configured", {{18, "SYSOP"}},
       [](auto& s) {
         // With no blank to part at, only the full name changes, and the other two keep what
         // Prepare set.
         EXPECT_EQ(std::tie(s.SysopFullName, s.SysopFirstName, s.SysopLastName),
                   std::tuple("SYSOP", "source.txt", "target.txt"));
       },
       {{18, "SYSOP"}}},
      {"text lines keep their blanks", {{3, " pass word "}, {5, "  N  "}, {9, "Springfield  "}, {15, " MNP"}},
       [](auto& s) {
         EXPECT_EQ(std::tie(s.Password, s.ExpertText, s.City, s.TriBbsLine15),
                   std::tuple(" pass word ", "N", "Springfield  ", " MNP"));
       },
       {{3, " pass word "}, {9, "Springfield  "}, {15, " MNP"}}},
      // Minutes held at -32768 and fifteen more spent in the door: none left, not 32753.
      {.name = "numbers with blanks and beyond their fields",
       .lines = {{1, " 07 "}, {4, "99999999999"}, {7, "-99999"}},
       .check =
           [](auto& s) {
             EXPECT_EQ(std::tie(s.UserRecord, s.SecurityLevel, s.StartMinutesLeft),
                       std::tuple(7, 2147483647, -32768));
           },
       .back = {{1, "7"}, {4, "99999999999"}, {7, "0"}}},
      {"node and port are taken as they stand", {{11, "0"}, {12, "16"}},
       [](auto& s) { EXPECT_EQ(std::tie(s.NodeNumber, s.CommPort), std::tuple(0, 16)); }, {{11, "0"}, {12, "16"}}},
      {.name = "a seven-line file comes back with all 18",
       .check = [](auto& s) { EXPECT_EQ(s.SysopFullName, ""); },
       .back = sevenLinesBack,
       .cut = 7},
      {.name = "lines after the 18th come back as read",
       .lines = {{19, "  an extra line  "}, {20, ""}, {21, "and another"}},
       .back = {{19, "  an extra line  "}, {20, ""}, {21, "and another"}}},
      {"bytes above 127 pass through", {{2, "JOS\xc3\x89 M\x81LLER"}, {17, "\xcd\xcd The Tri BBS"}},
       [](auto& s) { EXPECT_EQ(s.FirstName, "JOS\xc3\x89"); },
       {{2, "JOS\xc3\x89 M\x81LLER"}, {17, "\xcd\xcd The Tri BBS"}}},
      {.name = "LF alone", .check = [](auto& s) { EXPECT_EQ(s.SysopLastName, "Sysop"); }, .bytes = LfLines},
      {.name = "CR alone", .check = [](auto& s) { EXPECT_EQ(s.SysopLastName, "Sysop"); }, .bytes = CrLines},
      {.name = "line ends mixed, the last line unterminated",
       .check = [](auto& s) { EXPECT_EQ(s.SysopLastName, "Sysop"); },
       .bytes = MixedLines},
  };
  RunRows(kTriBbs, rows);
}

TEST_F(TriBbs, WhatTheDoorChangedGoesBack) {
  const DropRow row = {.name = "the level and both flags",
                       .back = {{4, "110"}, {6, "N"}, {16, "N"}},
                       .during = [] {
                         SessionRecord& s = CallerSession;
                         // A level left alone goes back as the text that was read; a changed one
                         // is written from the session, here 110 in place of 100.
                         s.SecurityLevel = 110;
                         s.AnsiMode = false;
                         s.ErrorCorrected = 0;
                       }};
  RunRows(kTriBbs, {&row, 1});
}

TEST_F(TriBbs, AFileThatCannotBeReadIsReportedAndLeftAlone) {
  dir.Write("tribbs.sys", std::string(DosTextFileLimit + 1, 'A'));
  const std::string log = FailedRun("tribbs.sys", "TRIBBS.SYS");
  // The blank after 73 keeps a longer line number such as 730 from matching.
  EXPECT_NE(log.find("in Line 73 "), std::string::npos) << log;
  EXPECT_NE(log.find("tribbs.sys: larger than 1 MB"), std::string::npos) << log;
}

TEST_F(TriBbs, AMissingFileIsReportedByTheReader) {
  EXPECT_NE(FailedRun("tribbs.sys", "TRIBBS.SYS").find("ERROR #  53  in Line 73 "), std::string::npos);
}

}  // namespace
