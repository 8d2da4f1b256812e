// Every text kind's write-back keeps each line's end as the BBS wrote it:
// LF stays LF, CR LF stays CR LF, and a line the file lacked ends like its
// first line.
#include "tests/fake/drop_file_rows.h"

using namespace portal;

namespace {

// A line's end by letter: C for CR LF, L for LF, R for CR, - for none.
std::string EndFor(char letter) {
  switch (letter) {
    case 'C': return "\r\n";
    case 'L': return "\n";
    case 'R': return "\r";
    default: return "";
  }
}

std::string Ended(const Lines& lines, const std::string& ends) {
  std::string bytes;
  for (size_t i = 0; i < lines.size(); ++i) bytes += lines[i] + EndFor(ends.at(i));
  return bytes;
}

// The letters of the ends in bytes, as a reader splits them.
std::string EndsIn(const std::string& bytes) {
  std::string ends;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes.compare(i, 2, "\r\n") == 0) {
      ends += 'C';
      ++i;
    } else if (bytes[i] == '\n' || bytes[i] == '\r') {
      ends += bytes[i] == '\n' ? 'L' : 'R';
    }
  }
  if (!bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r') ends += '-';
  return ends;
}

std::string Times(size_t count, const std::string& letters) {
  std::string all;
  while (count-- > 0) all += letters;
  return all;
}

// CR LF and LF by turns, the last line unended.
std::string Mixed(size_t count) { return Times(count, "CL").substr(0, count - 1) + "-"; }

// A file of its kind that every reader takes: a port where it needs one, the
// directory lines of DOOR.SYS that keep it 52 lines long.
struct Kind {
  const char* dropPath;
  const char* onDisk;
  Lines file;
  size_t shortBy;      // lines cut for a file shorter than the format; 0: none is read
  size_t shortBack;    // the lines such a file comes back with
};

Lines Filled(size_t count, const LineTexts& lines) { return WithLines(Lines(count, "x"), lines); }

const Kind kKinds[] = {
    {"DOOR.SYS", "door.sys", Filled(52, {{1, "COM1:"}, {17, "12-20-26"}, {33, "C:\\BBS"}, {34, "C:\\BBS\\GEN"}}), 21,
     32},
    {"CALLINFO.BBS", "CALLINFO.BBS", Filled(36, {{29, "COM1"}}), 6, 36},
    {"DORINFO1.DEF", "dorinfo1.def", Filled(12, {{4, "COM1"}}), 0, 12},  // its minutes are on line 12
    {"SFDOORS.DAT", "SFDOORS.DAT", Filled(32, {}), 12, 32},
    {"USERINFO.DAT", "USERINFO.DAT", Filled(19, {}), 9, 19},
    {"TRIBBS.SYS", "TRIBBS.SYS", Filled(18, {}), 8, 18},
};

class LineEnds : public DropFileTest {};

TEST_F(LineEnds, EachLineComesBackWithItsOwnEnd) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.dropPath);
    size_t n = k.file.size(), cut = n - k.shortBy, added = k.shortBack - cut;
    Lines shortFile(k.file.begin(), k.file.begin() + static_cast<long>(cut));
    struct Case {
      const char* name;
      const Lines& lines;
      std::string ends, back;
    } cases[] = {
        {"LF only", k.file, Times(n, "L"), Times(n, "L")},
        {"CR LF", k.file, Times(n, "C"), Times(n, "C")},
        {"lone CR", k.file, Times(n, "R"), Times(n, "R")},
        {"mixed, the last line unended", k.file, Mixed(n), Mixed(n)},
        {"short, LF only", shortFile, Times(cut, "L"), Times(k.shortBack, "L")},
        {"short, mixed: the unended line and the added ones end like the first", shortFile, Mixed(cut),
         Mixed(cut).substr(0, cut - 1) + Times(added + 1, "C")},
        {"short, LF first: the added lines end with LF", shortFile, "L" + Times(cut - 1, "C"),
         "L" + Times(cut - 1, "C") + Times(added, "L")},
    };
    for (const Case& c : cases) {
      if (k.shortBy == 0 && std::string(c.name).rfind("short", 0) == 0) continue;
      if (std::string(k.dropPath) == "USERINFO.DAT") dir.Write("DOOR.SYS", CrLfLines(Filled(52, {{1, "COM1:"}})));
      std::string back = WrittenBack(k.onDisk, k.dropPath, Ended(c.lines, c.ends));
      EXPECT_EQ(EndsIn(back), c.back) << c.name;
    }
  }
}

// A file that ends before the lines of the caller's name or time left (a BBS
// that stopped while writing it, a full disk): the report names the line,
// and the file stays as the BBS left it.
TEST_F(LineEnds, AFileCutBeforeTheCallersNameOrTimeIsReported) {
  const struct {
    const char* dropPath;
    const char* onDisk;
    Lines file;
    int location;
    size_t nameLine, timeLine;
  } kinds[] = {
      {kKinds[0].dropPath, kKinds[0].onDisk, kKinds[0].file, 30, 10, 19},
      {kKinds[1].dropPath, kKinds[1].onDisk, kKinds[1].file, 20, 1, 5},
      {kKinds[2].dropPath, kKinds[2].onDisk, kKinds[2].file, 40, 7, 12},
      {kKinds[3].dropPath, kKinds[3].onDisk, kKinds[3].file, 120, 2, 7},
      {kKinds[4].dropPath, kKinds[4].onDisk, kKinds[4].file, 75, 1, 8},
      {kKinds[5].dropPath, kKinds[5].onDisk, kKinds[5].file, 73, 2, 7},
      {"DOOR32.SYS", "door32.sys", Filled(11, {{1, "0"}, {2, "-1"}}), 90, 6, 9},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.dropPath);
    std::string whole = CrLfLines(k.file);
    for (size_t bytes : {size_t{0}, whole.size() / 3, CrLfLines(Lines(k.file.begin(), k.file.begin() +
                                                                         static_cast<long>(k.timeLine) - 1)).size()}) {
      Restart();
      std::string cut = whole.substr(0, bytes);
      size_t lines = static_cast<size_t>(std::count(cut.begin(), cut.end(), '\n'));
      if (!cut.empty() && cut.back() != '\n') ++lines;
      if (lines >= k.timeLine) continue;
      if (std::string(k.dropPath) == "USERINFO.DAT") dir.Write("door.sys", CrLfLines(kKinds[0].file));  // whole
      dir.Write(k.onDisk, cut);
      std::string log = FailedRun(k.onDisk, k.dropPath);
      size_t missing = lines < k.nameLine ? k.nameLine : k.timeLine;
      std::string ends = lines == 0 ? "before its first line" : "after line " + std::to_string(lines);
      EXPECT_NE(log.find("ERROR #  62  in Line " + std::to_string(k.location) + " "), std::string::npos) << log;
      EXPECT_NE(log.find(k.onDisk + std::string(": ends ") + ends + ", before line " + std::to_string(missing) +
                         " with the caller's " + (missing == k.nameLine ? "name" : "time left")),
                std::string::npos)
          << log;
    }
  }
}

// A megabyte of LF-only lines comes back about as large, so the next run reads it.
TEST_F(LineEnds, AMegabyteOfLfLinesIsReadAgainAfterTheWriteBack) {
  const size_t margin = 64;  // for the door's own lines, which may come back a few bytes longer
  Lines lines = kKinds[0].file;
  lines.resize(lines.size() + DosTextFileLimit - margin - LfLines(lines).size() - 4);
  lines.push_back("end");
  std::string bytes = LfLines(lines);
  ASSERT_EQ(bytes.size(), DosTextFileLimit - margin);
  std::string back = WrittenBack("door.sys", "DOOR.SYS", bytes);
  EXPECT_LE(back.size(), DosTextFileLimit);
  EXPECT_GE(back.size(), bytes.size() - margin);
  EXPECT_EQ(back.find('\r'), std::string::npos);
  EXPECT_TRUE(WrittenBack("door.sys", "DOOR.SYS", back) == back) << "read and written again as it is";
  EXPECT_EQ(CallerSession.DropLinesRead.size(), lines.size());
}

}  // namespace
