// SFDOORS.DAT read into the session and written back, line by line.
#include <tuple>

#include "portal/session.h"
#include "tests/fake/drop_file_rows.h"

using namespace portal;

namespace {

// Reads SFDOORS.DAT files into a session, checks the fields, and compares what is written back.
// The table rows each describe one variation of a standard file of 32 lines: edits to the input, a
// check of the session, and the lines expected to differ on the way out. RunRows takes the table
// together with kSfDoors, which supplies the file names and the standard content. A last test asks
// for the file when there is none and looks at the error report.
Lines Standard() {
  return {"7",      "JOHN SMITH", "SECRET", "JOHN",    "14400", "1",     "60",       "8",
          "line 9", "TRUE",       "100",    "10",      "20",    "14",    "34200",    "30",
          "N",      "line 18",    "Y",      "line 20", "TRUE",  "FALSE", "line 23",  "2",
          "25",     "3",          "1000",   "50",      "123",   "456",   "555-1234", "Springfield"};
}

// What an empty file gives back: zeros, and "FALSE" for the flag.
Lines NothingRead() {
  Lines lines(32);
  for (size_t n : {1, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 24, 25, 26, 27, 28, 29, 30}) lines[n - 1] = "0";
  lines[20] = "FALSE";
  return lines;
}

// Standard() stands here twice, as the file to read and as the file expected back: with no edits,
// the 32 lines must survive the round trip unchanged.
const DropFormat kSfDoors = {7, "sfdoors.dat", "SFDOORS.DAT", Standard(), Standard()};

class SfDoors : public DropFileTest {};

TEST_F(SfDoors, LineCases) {
  const DropRow rows[] = {
      {.name = "the standard file",
       .check =
           [](const SessionRecord& s) {
             EXPECT_EQ(std::tie(s.UserRecord, s.FullName, s.Password, s.FirstName),
                       std::tuple(7, "JOHN SMITH", "SECRET", "JOHN"));
             EXPECT_EQ(std::tie(s.ConnectSpeed, s.CommPort, s.StartMinutesLeft), std::tuple("14400", 1, 60));
             EXPECT_EQ(std::tie(s.SfDoorsLine8, s.SfDoorsLine9), std::tuple(8, "line 9"));
             EXPECT_EQ(std::tie(s.AnsiFlagText, s.AnsiMode, s.ColorMode), std::tuple("TRUE", -1, -1));
             EXPECT_EQ(std::tie(s.SecurityLevel, s.Uploads, s.Downloads, s.SfDoorsLine14), std::tuple(100, 10, 20, 14));
             // 34200 seconds are 9 hours and 30 minutes, which would be minute 570. LogonMinute is
             // 720 instead, the fake clock's noon, so the two fields must not be derived from each
             // other. The hour and minute are not padded: 36060 seconds in a later row give
             // "10:1".
             EXPECT_EQ(std::tie(s.LogonSeconds, s.LogonTime, s.LogonMinute), std::tuple(34200, "9:30", 720))
                 << "the minute of day is the clock's";
             EXPECT_EQ(std::tie(s.SfDoorsLine16, s.SfDoorsLine17, s.SfDoorsLine18, s.SfDoorsLine19, s.SfDoorsLine20),
                       std::tuple(30, "N", "line 18", "Y", "line 20"));
             EXPECT_NE(s.ErrorCorrected, 0);
             EXPECT_EQ(std::tie(s.SfDoorsLine22, s.SfDoorsLine23, s.NodeNumber, s.SfDoorsLine25),
                       std::tuple("FALSE", "line 23", 2, 25));
             EXPECT_EQ(std::tie(s.FilesToday, s.MaxDailyDownloadK, s.DailyDownloadK, s.UploadK, s.DownloadK),
                       std::tuple(3, 1000, 50, 123, 456));
             EXPECT_EQ(std::tie(s.HomePhone, s.City, s.TrailingLineText), std::tuple("555-1234", "Springfield", ""));
             // what the file does not say
             EXPECT_EQ(std::tie(s.LocalDisplay, s.TimesOn, s.LastCallDate), std::tuple(-1, 1, "12-22-26"));
           }},
      {"a speed of 0 is a local call", {{5, "0"}}, [](auto& s) { EXPECT_EQ(s.ConnectSpeed, "LOCAL"); }, {{5, "0"}}},
      {"so is a speed that is no number", {{5, "LOCAL"}}, [](auto& s) { EXPECT_EQ(s.ConnectSpeed, "LOCAL"); },
       {{5, "0"}}},
      {"a speed of 0.4 is not rounded to 0", {{5, "0.4"}}, [](auto& s) { EXPECT_EQ(s.ConnectSpeed, "0.4"); },
       {{5, "0.4"}}},
      {"ANSI in lower case", {{10, "true"}}, [](auto& s) { EXPECT_EQ(s.AnsiMode, -1); }, {{10, "true"}}},
      {.name = "FALSE leaves ANSI and colour as they were",
       .lines = {{10, "FALSE"}},
       .check = [](auto& s) { EXPECT_EQ(std::tie(s.AnsiMode, s.ColorMode), std::tuple(0, 0)); },
       .back = {{10, "FALSE"}}},
      {"error correction in lower case", {{21, "true"}}, [](auto& s) { EXPECT_NE(s.ErrorCorrected, 0); }},
      {"YES is no error correction", {{21, "YES"}}, [](auto& s) { EXPECT_EQ(s.ErrorCorrected, 0); },
       {{21, "FALSE"}}},
      {"log-on at midnight", {{15, "0"}}, [](auto& s) { EXPECT_EQ(s.LogonTime, "0:0"); }, {{15, "0"}}},
      {"log-on time unpadded", {{15, "36060"}}, [](auto& s) { EXPECT_EQ(s.LogonTime, "10:1"); }, {{15, "36060"}}},
      {"the last second of the day", {{15, "86399"}}, [](auto& s) { EXPECT_EQ(s.LogonTime, "23:59"); },
       {{15, "86399"}}},
      {"node 0 stays 0", {{24, "0"}}, [](auto& s) { EXPECT_EQ(s.NodeNumber, 0); }, {{24, "0"}}},
      {.name = "numbers go back in plain decimal", .lines = {{1, "+7.0"}, {16, "030"}}, .back = {{16, "30"}}},
      {"a number too big for its field goes back as written", {{14, "99999"}},
       [](auto& s) { EXPECT_EQ(s.SfDoorsLine14, 32767); }, {{14, "99999"}}},
      {"line 33 with text comes back", {{33, "EXTRA"}}, [](auto& s) { EXPECT_EQ(s.TrailingLineText, "EXTRA"); },
       {{33, "EXTRA"}}},
      {.name = "a blank line 33 ends the file after line 32", .lines = {{33, "  "}}},
      {.name = "lines after line 33 come back as read",
       .lines = {{34, "  an extra line  "}},
       .back = {{34, "  an extra line  "}}},
      {.name = "the minutes left after 15 in the door",
       .back = {{7, "45"}},
       .during = [] { Fake.SetTime(12, 15, 0); }},
      {.name = "a file of seven lines, through the minutes, reads as far as it goes",
       .check = [](auto& s) { EXPECT_EQ(std::tie(s.FullName, s.StartMinutesLeft, s.LogonTime), std::tuple("JOHN SMITH", 60, "0:0")); },
       .back = {{1, "7"}, {2, "JOHN SMITH"}, {3, "SECRET"}, {4, "JOHN"}, {5, "14400"}, {6, "1"}, {7, "60"}},
       .cut = 7,
       .backFrom = NothingRead()},
      {"trailing blanks are trimmed", {{2, "JOHN SMITH   "}}, [](auto& s) { EXPECT_EQ(s.FullName, "JOHN SMITH"); }},
      {.name = "bytes of 128 and above pass through",
       .lines = {{32, "\x99rebro J\xc3\xb6nk\xc3\xb6ping"}},
       .back = {{32, "\x99rebro J\xc3\xb6nk\xc3\xb6ping"}}},
      {.name = "LF line ends", .check = [](auto& s) { EXPECT_EQ(s.City, "Springfield"); }, .bytes = LfLines},
      {.name = "mixed line ends, the last unterminated",
       .check = [](auto& s) { EXPECT_EQ(s.City, "Springfield"); },
       .bytes = MixedLines},
  };
  RunRows(kSfDoors, rows);
}

// The message is searched for inside the report, spacing included, so a change to the report's
// layout or to the reader's line number 120 fails here. The pauses are added up by the fake and
// cost no real time.
TEST_F(SfDoors, AMissingFileIsReportedByTheReader) {
  EXPECT_NE(FailedRun("sfdoors.dat", "SFDOORS.DAT").find("ERROR #  53  in Line 120 "), std::string::npos);
  EXPECT_EQ(Fake.pausedSeconds, 4 + 2) << "the reader's 4 seconds, then the report's 2";
}

}  // namespace
