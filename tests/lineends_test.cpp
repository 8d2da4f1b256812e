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
  size_t shortBy;      // lines cut for a file shorter than the format
  size_t shortBack;    // the lines such a file comes back with
};

Lines Filled(size_t count, const LineTexts& lines) { return WithLines(Lines(count, "x"), lines); }

const Kind kKinds[] = {
    {"DOOR.SYS", "door.sys", Filled(52, {{1, "COM1:"}, {17, "12-20-26"}, {33, "C:\\BBS"}, {34, "C:\\BBS\\GEN"}}), 21,
     32},
    {"CALLINFO.BBS", "CALLINFO.BBS", Filled(36, {{29, "COM1"}}), 6, 36},
    {"DORINFO1.DEF", "dorinfo1.def", Filled(12, {{4, "COM1"}}), 5, 12},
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
      if (std::string(k.dropPath) == "USERINFO.DAT") dir.Write("DOOR.SYS", CrLfLines(Filled(52, {{1, "COM1:"}})));
      std::string back = WrittenBack(k.onDisk, k.dropPath, Ended(c.lines, c.ends));
      EXPECT_EQ(EndsIn(back), c.back) << c.name;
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
