// Files as the door meets them on a sysop's machine: DOS paths, case-blind
// names, text line ends, records, the log, and failures as error numbers.
#include <dirent.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/platform.h"
#include "tests/byte_lock.h"
#include "tests/temp_dir.h"

using namespace portal;

namespace {

// Runs the Dos* file routines on real files, links, pipes and devices in a temporary directory,
// then checks what they return, what they leave on disk and how they fail. A failure arrives as a
// thrown RuntimeError, which small helpers turn into its number or its detail text so that it can
// be compared. Two tables of function pointers let one test body put several readers or writers
// through the same cases. Steps that need a process limit, might hang or must hold another
// program's lock run in a forked child, which reports through a pipe or its exit status. The drive
// mapping and the written drop path are process-wide, so the fixture resets both after a test.
int16_t ErrorOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const RuntimeError& e) {
    return e.number;
  }
  return 0;
}

// The empty string stands for "nothing was thrown", so a comparison with an expected message also
// fails when the step succeeds.
std::string DetailOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const RuntimeError& e) {
    return e.detail;
  }
  return "";
}

// The two ways of reading a file whole refuse the same files.
using Reader = void (*)(const std::string&);
// Lambdas without captures convert to plain function pointers. The results are dropped because the
// tests that use this table look at the exception alone.
const Reader kReaders[] = {[](const std::string& p) { DosOpenInput(p); },
                           [](const std::string& p) { DosReadFile(p); }};

// Each routine that writes, given a path and bytes; the record writers take
// the bytes as record 1, which the file must hold for DosPutRecordFields.
using Text = const std::string&;
// Both arguments are references to const strings, so one signature fits routines that take lines,
// records or whole files.
struct Writer {
  const char* name;
  void (*write)(Text path, Text bytes);
};
// The text's own length serves as the record length, so record 1 is the whole text: "abcdefgh"
// gives length 8 and the single field {0, 8}. The order of the rows matters to the test that runs
// them in turn over one file and checks the bytes at the end.
const Writer kWriters[] = {
    {"DosWriteFile", [](Text p, Text b) { DosWriteFile(p, b); }},
    {"DosWriteLines", [](Text p, Text b) { DosWriteLines(p, {b}); }},
    {"DosPutRecord", [](Text p, Text b) { DosPutRecord(p, static_cast<int>(b.size()), 1, b); }},
    {"DosPutRecordFields",
     [](Text p, Text b) { DosPutRecordFields(p, static_cast<int>(b.size()), 1, b, {{0, b.size()}}); }},
    {"DosAppendLine", [](Text p, Text b) { DosAppendLine(p, b); }},
};

// The step run in a child process: "number detail" of its failure, "none",
// or "hung" when it had not ended after 5 s.
std::string FailureInAChild(const std::function<void()>& step) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  // The child works on a copy of this process's memory, so what the step changes in variables is
  // lost. Changes on disk and the text sent through the pipe are what comes back.
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    // The signal's default action kills a child that is still running after 5 s, and the parent
    // reads death by a signal as "hung".
    alarm(5);
    std::string said = "none";
    try {
      step();
    } catch (const RuntimeError& e) {
      said = std::to_string(e.number) + " " + e.detail;
    }
    // With _exit the child skips destructors, exit handlers and the flushing of output buffers
    // copied from the parent, so it neither cleans up the parent's objects nor prints its text
    // twice.
    _exit(write(out[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  // While the parent still held this write end, its read loop would not see the end of the pipe
  // and would wait for ever.
  close(out[1]);
  std::string said;
  char buf[512];
  // Reads until the child's end closes, in pieces of up to 512 bytes. This comes before waitpid so
  // that a long message cannot fill the pipe and leave both sides waiting.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? "hung" : said;
}

// A device node of the test's own, like the system's (1,5 is zero).
bool MakeDevice(const std::string& path, unsigned minor) {
  // Making a device node takes a privilege that an ordinary user lacks. Callers therefore treat
  // false as "leave the device case out" and not as a failed test.
  return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  closedir(d);
  // readdir gives no promised order, so the names are sorted to make them comparable with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// The count includes the descriptor that listing the directory opens for itself, so only the
// difference between two calls means something.
int OpenDescriptors() {
  return static_cast<int>(Entries("/proc/self/fd").size());
}

std::string Upper(std::string text) {
  // toupper is undefined for negative values other than EOF, and a plain char above 127 may be
  // negative, hence the cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Until the file system's clock has moved on from the file's last change:
// a file read in the same tick as it changed is read again the next time.
void WaitPastTheChangeOf(const std::string& path) {
  struct stat st;
  // A failed ASSERT returns from this helper alone, which is why it returns void; the calling test
  // goes on.
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  for (struct timespec now;; usleep(1000)) {
    // The coarse clock moves in ticks, as the file system's time stamps do. The precise clock
    // could already show a later time while a new change would still get the old stamp.
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec > st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec)) return;
  }
}

class Files : public ::testing::Test {
 protected:
  TempDir dir;
  void TearDown() override {
    // The environment and the remembered path outlive the test object, so a mapping left here
    // would change how the next test's paths are found.
    unsetenv("PORTAL_DRIVE_C");
    DosPathAsWritten("");
  }
};

TEST_F(Files, UpperCaseNameFindsLowerCaseFileAndDirectory) {
  dir.Write("node1/door.sys", "COM1:\r\n2400\r\n");
  DosTextFile f = DosOpenInput(dir.path + "/NODE1/DOOR.SYS");
  EXPECT_EQ(f.lines, (std::vector<std::string>{"COM1:", "2400"}));
}

TEST_F(Files, ExactNameWinsThenFirstInNameOrder) {
  dir.Write("Door.sys", "mixed");
  dir.Write("door.sys", "lower");
  EXPECT_EQ(DosHostPath(dir.path + "/door.sys"), dir.path + "/door.sys");
  // No name matches exactly, so byte order decides: 'D' (0x44) sorts before 'd' (0x64), which puts
  // "Door.sys" ahead of "door.sys".
  EXPECT_EQ(DosHostPath(dir.path + "/DOOR.SYS"), dir.path + "/Door.sys");
  dir.Write("DOOR.SYS", "upper");
  // Three names now match without regard to case and none exactly. "DOOR.SYS" comes before
  // "Door.sys" because 'O' (0x4F) sorts before 'o' (0x6F).
  EXPECT_EQ(DosHostPath(dir.path + "/dOoR.sYs"), dir.path + "/DOOR.SYS");
}

// The drop file's path as the configuration writes it is looked up first,
// and so is its folder for the files beside it; only a component that is not
// there as written is matched without regard to case.
TEST_F(Files, TheDropPathAsTheConfigurationWritesItComesFirst) {
  dir.Write("Node1/door.sys", "first in name order");
  dir.Write("node1/door.sys", "as written");
  dir.Write("node1/pcboard.sys", "beside it");
  dir.Write("nodes/node2/DOOR.SYS", "written in another case");
  dir.Write("Other/door.sys", "elsewhere");
  // The paths are relative to the test directory. With /node1/door.sys written, /NODE1/USERS.SYS
  // takes the folder as written, and the file name, which matches nothing, keeps the case asked
  // for. In the NODES row neither "NODES" nor "door.sys" exists as written, so both are matched
  // without regard to case. With no path written, "Node1" wins over "node1" by name order.
  const struct {
    std::string written, asked, found;
  } cases[] = {
      {"/node1/door.sys", "/NODE1/DOOR.SYS", "/node1/door.sys"},
      {"/node1/door.sys", "/node1/door.sys", "/node1/door.sys"},
      {"/node1/door.sys", "/NODE1/PCBOARD.SYS", "/node1/pcboard.sys"},
      {"/node1/door.sys", "/NODE1/USERS.SYS", "/node1/USERS.SYS"},
      {"/NODES/node2/door.sys", "/NODES/NODE2/DOOR.SYS", "/nodes/node2/DOOR.SYS"},
      {"/node1/door.sys", "/OTHER/DOOR.SYS", "/Other/door.sys"},
      {"", "/NODE1/DOOR.SYS", "/Node1/door.sys"},
  };
  for (const auto& c : cases) {
    // The row without a written path must pass an empty string; adding the directory to it would
    // make the directory itself the written path.
    DosPathAsWritten(c.written.empty() ? "" : dir.path + c.written);
    // As the door asks for it: the whole path in upper case.
    EXPECT_EQ(DosHostPath(Upper(dir.path) + c.asked), dir.path + c.found) << c.written << " " << c.asked;
  }
  DosPathAsWritten(dir.path + "/node1/door.sys");
  EXPECT_EQ(DosOpenInput(Upper(dir.At("node1/door.sys"))).lines, std::vector<std::string>{"as written"});
  EXPECT_EQ(DosReadFile(Upper(dir.At("node1/pcboard.sys"))), "beside it");
}

TEST_F(Files, ADriveLetterInTheWrittenPath) {
  dir.Write("Node1/door.sys", "first in name order");
  dir.Write("node1/door.sys", "as written");
  // The variable names the host directory that stands for the root of C:, so C:\NODE1\DOOR.SYS is
  // looked for under the test directory.
  setenv("PORTAL_DRIVE_C", dir.path.c_str(), 1);
  DosPathAsWritten("c:\\node1\\door.sys");
  EXPECT_EQ(DosHostPath("C:\\NODE1\\DOOR.SYS"), dir.At("node1/door.sys"));
  unsetenv("PORTAL_DRIVE_C");
  // This call stands outside ErrorOf, so it must accept a path on an unmapped drive without
  // throwing. The error comes later, from the lookup.
  DosPathAsWritten("c:\\node1\\door.sys");
  EXPECT_EQ(ErrorOf([] { DosHostPath("C:\\NODE1\\DOOR.SYS"); }), 76) << "the drive is not set";
}

// A second read of a file takes what the first read of it kept only while
// the file is as it was: changed in place, replaced or grown, it is read again.
TEST_F(Files, AFileReadAgainIsAsItIsNow) {
  // The first change opens with std::ios::in so that the file is not truncated: "NEW" goes over
  // the first three bytes of "COM1:" and gives "NEW1:", with the size still 13 bytes.
  const struct {
    const char* change;
    std::function<void(const std::string&)> make;
    std::string now;
  } cases[] = {
      {"rewritten in place", [](const std::string& path) { std::ofstream(path, std::ios::in | std::ios::binary) << "NEW"; },
       "NEW1:\r\n2400\r\n"},
      {"replaced", [](const std::string& path) {
         std::ofstream(path + ".new", std::ios::binary) << "COM2:\r\n2400\r\n";  // the same size and times
         struct stat st;
         stat(path.c_str(), &st);
         struct timespec times[2] = {st.st_atim, st.st_mtim};
         // Giving the new file the old access and modification times, on top of the equal size of
         // 13 bytes, means that neither size nor modification time shows the replacement. It has
         // to be noticed by something else, such as the file's identity or its change time.
         utimensat(AT_FDCWD, (path + ".new").c_str(), times, 0);
         // The rename puts a different file under the same name, while a descriptor opened earlier
         // would still show the old one.
         rename((path + ".new").c_str(), path.c_str());
       },
       "COM2:\r\n2400\r\n"},
      {"grown", [](const std::string& path) { std::ofstream(path, std::ios::app | std::ios::binary) << "8\r\n"; },
       "COM1:\r\n2400\r\n8\r\n"},
  };
  for (const auto& c : cases) {
    // Either reader may be the one whose result is kept, so each change is tried after both.
    for (Reader first : kReaders) {
      dir.Write("door.sys", "COM1:\r\n2400\r\n");
      // Without this wait the first read would fall in the same tick as the write, the next read
      // would go to the file anyway, and the test would say nothing about what was kept.
      WaitPastTheChangeOf(dir.At("door.sys"));
      first(dir.At("door.sys"));
      EXPECT_EQ(DosReadFile(dir.At("door.sys")), "COM1:\r\n2400\r\n") << c.change;
      c.make(dir.At("door.sys"));
      EXPECT_EQ(DosReadFile(dir.At("door.sys")), c.now) << c.change;
      EXPECT_EQ(DosOpenInput(dir.At("door.sys")).lines, DosOpenInput(dir.At("door.sys")).lines);
    }
  }
}

// The descriptor that the look at a drop file opened is the one its read
// takes; any other look at a path lets it go.
TEST_F(Files, WhatTheLookAtAFileOpenedIsLetGo) {
  dir.Write("door.sys", "COM1:\r\n");
  dir.Write("names.dat", "JOHN SMITH - THE BLADE\r\n");
  // Taken before the first look, this is the count to which the later checks must return; a
  // descriptor still held would show as one more.
  int before = OpenDescriptors();
  std::string why;
  ASSERT_TRUE(DosFileOpens(dir.At("door.sys"), why));
  EXPECT_EQ(DosOpenInput(dir.At("door.sys")).lines, std::vector<std::string>{"COM1:"});
  EXPECT_EQ(OpenDescriptors(), before) << "the read took it";
  ASSERT_TRUE(DosFileOpens(dir.At("door.sys"), why));
  EXPECT_EQ(DosReadFile(dir.At("names.dat")), "JOHN SMITH - THE BLADE\r\n");
  EXPECT_EQ(OpenDescriptors(), before) << "another read let it go";
  ASSERT_TRUE(DosFileOpens(dir.At("door.sys"), why));
  // A descriptor kept from the look would still refer to the file as it was before the
  // replacement, so the next read could return "COM1:" if the write did not let it go.
  DosWriteLines(dir.At("door.sys"), {"COM2:"});
  EXPECT_EQ(OpenDescriptors(), before) << "a write let it go";
  EXPECT_EQ(DosOpenInput(dir.At("door.sys")).lines, std::vector<std::string>{"COM2:"}) << "and reads what it wrote";
  ASSERT_TRUE(DosFileOpens(dir.At("door.sys"), why));
  // Record 1 of length 5 is the first five bytes of the file, which leaves out the line end.
  EXPECT_EQ(DosGetRecord(dir.At("door.sys"), 5, 1), "COM2:");
  EXPECT_EQ(OpenDescriptors(), before) << "a record's read took it";
}

TEST_F(Files, DosPathThroughDriveMapping) {
  dir.Write("bbs/node2/door.sys", "line one\r\n");
  setenv("PORTAL_DRIVE_C", dir.path.c_str(), 1);
  EXPECT_EQ(DosOpenInput("C:\\BBS\\NODE2\\DOOR.SYS").lines, std::vector<std::string>{"line one"});
  // A lower-case drive letter, no separator after the colon and both kinds of slash must lead to
  // the same file as the full DOS form above.
  EXPECT_EQ(DosOpenInput("c:bbs/node2\\door.sys").lines, std::vector<std::string>{"line one"});
  // Relies on PORTAL_DRIVE_Q not being set where the tests run.
  EXPECT_EQ(ErrorOf([] { DosOpenInput("Q:\\BBS\\DOOR.SYS"); }), 76);
}

TEST_F(Files, NewFileTakesTheNameAsWrittenUnlessOneMatches) {
  DosWriteLines(dir.path + "/Target.Txt", {"first"});
  // The name asked for matches the existing file in another case, so that file is replaced under
  // the name it already has and no second one appears.
  DosWriteLines(dir.path + "/TARGET.TXT", {"second"});
  EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"Target.Txt"});
  EXPECT_EQ(dir.Read("Target.Txt"), "second\r\n");
}

TEST_F(Files, LineEnds) {
  // ends[i] is the line end that followed lines[i], so both lists have the same length, and an
  // unended last line has "". Only CR followed by LF counts as one end: "a\n\rb" holds an empty
  // line between the LF and the CR.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines, ends;
  } cases[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}, {"\r\n", "\r\n"}},
      {"LF only", "a\nb\n", {"a", "b"}, {"\n", "\n"}},
      {"lone CR", "a\rb\r", {"a", "b"}, {"\r", "\r"}},
      {"last line unended", "a\r\nb", {"a", "b"}, {"\r\n", ""}},
      {"mixed", "a\nb\r\nc\rd", {"a", "b", "c", "d"}, {"\n", "\r\n", "\r", ""}},
      {"empty lines kept", "\r\n\r\nc\r\n", {"", "", "c"}, {"\r\n", "\r\n", "\r\n"}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b"}, {"\n", "\r", ""}},
      {"Ctrl-Z ends the file", std::string("a\r\nb\x1a" "c\r\n"), {"a", "b"}, {"\r\n", ""}},
      {"a CR before a Ctrl-Z", std::string("a\r\x1a\n"), {"a"}, {"\r"}},
      {"Ctrl-Z at the start", std::string("\x1a" "a\r\n"), {}, {}},
      {"empty file", "", {}, {}},
      {"blanks kept", "  x  \r\n", {"  x  "}, {"\r\n"}},
  };
  for (const Case& c : cases) {
    dir.Write("t.txt", c.bytes);
    DosTextFile f = DosOpenInput(dir.path + "/t.txt");
    EXPECT_EQ(f.lines, c.lines) << c.name;
    EXPECT_EQ(f.ends, c.ends) << c.name;
    // Joining gives back the bytes before the first Ctrl-Z. In "a\r\x1a\n" it stands at position
    // 2, which leaves "a\r"; where there is none, find gives npos and min picks the whole length.
    EXPECT_EQ(DosJoinLines(c.lines, c.ends), c.bytes.substr(0, std::min(c.bytes.find('\x1a'), c.bytes.size())))
        << c.name << ": joined again";
  }
}

// Lines the text did not have end like its first line, and every line
// joined reads back as a line of its own.
TEST_F(Files, JoinedLinesEachReadBackAsALine) {
  using Texts = std::vector<std::string>;
  // Some ends have to change so that no line is lost. An empty last line without an end would
  // vanish, so {"a", ""} with {"\r", ""} becomes "a\r\r". An empty line's LF straight after a lone
  // CR would merge with it into one CR LF, so that line gets CR LF and the bytes are "a\r\r\nb\n".
  struct Case {
    const char* name;
    Texts lines, ends;
    std::string bytes;
  } cases[] = {
      {"added lines end like the first", {"a", "b", "c", "d"}, {"\n", "\r\n"}, "a\nb\r\nc\nd\n"},
      {"CR LF when the first has no end", {"a", "b"}, {""}, "a\r\nb\r\n"},
      {"CR LF without ends", {"a", ""}, {}, "a\r\n\r\n"},
      {"an unended last line stays unended", {"a", "b"}, {"\n", ""}, "a\nb"},
      {"an unended line no longer last", {"a", "b", "c"}, {"\n", ""}, "a\nb\nc\n"},
      {"an unended line that is empty", {"a", ""}, {"\r", ""}, "a\r\r"},
      {"an empty line's LF after a lone CR", {"a", "", "b"}, {"\r", "\n", "\n"}, "a\r\r\nb\n"},
      {"a written line's LF after a lone CR", {"a", "b"}, {"\r", "\n"}, "a\rb\n"},
      {"ends past the lines", {"a"}, {"\n", "\r\n"}, "a\n"},
  };
  for (const Case& c : cases) {
    std::string bytes = DosJoinLines(c.lines, c.ends);
    EXPECT_EQ(bytes, c.bytes) << c.name;
    Texts lines, ends;
    // The ends are read back but not compared, since joining may have changed or added some; it is
    // the lines that must survive.
    DosSplitLines(bytes, lines, ends);
    EXPECT_EQ(lines, c.lines) << c.name << ": read back";
  }
  // Three lines with two ends: the third takes the first one's LF. The LF followed by CR stays two
  // ends, so the empty line between them is kept.
  DosWriteLines(dir.At("door.sys"), {"COM1:", "", "2400"}, {"\n", "\r"});
  EXPECT_EQ(dir.Read("door.sys"), "COM1:\n\r2400\n");
}

TEST_F(Files, BytesGoThroughUnchanged) {
  std::string bytes = "CR LF\r\nLF\nCR\rLF CR\n\r\x1a after Ctrl-Z\r\n";
  // Adds each of the 256 byte values once, including zero, which must not cut the text short, and
  // Ctrl-Z, which ends a text file but not a file copied whole.
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  bytes += "unended";
  DosWriteFile(dir.At("copy.sys"), bytes);
  EXPECT_EQ(dir.Read("copy.sys"), bytes);
  EXPECT_EQ(DosReadFile(dir.At("COPY.SYS")), bytes);
  // Writing nothing over a longer file must leave it empty, with none of the old bytes remaining.
  DosWriteFile(dir.At("copy.sys"), "");
  EXPECT_EQ(DosReadFile(dir.At("copy.sys")), "");
}

TEST_F(Files, ReadingPastTheEndIsInputPastEnd) {
  dir.Write("three.cfg", "1\r\n2\r\n3\r\n");
  DosTextFile f = DosOpenInput(dir.path + "/three.cfg");
  // Reading the last line already makes DosEof true without an error; error 62 comes with the read
  // after it.
  for (int i = 0; i < 3; ++i) DosLineInput(f);
  EXPECT_TRUE(DosEof(f));
  EXPECT_EQ(ErrorOf([&] { DosLineInput(f); }), 62);
}

TEST_F(Files, FailuresAsErrorNumbers) {
  dir.Write("sub/file.txt", "x");
  std::string p = dir.path;
  // The number tells which part of the path failed: 53 when the folder exists but the file does
  // not, 76 when a folder is missing or is really a file, and 75 when the name is there but is a
  // directory.
  for (Reader read : kReaders) {
    EXPECT_EQ(ErrorOf([&] { read(p + "/missing.txt"); }), 53);
    EXPECT_EQ(ErrorOf([&] { read(p + "/nodir/file.txt"); }), 76);
    EXPECT_EQ(ErrorOf([&] { read(p + "/sub"); }), 75);
    EXPECT_EQ(ErrorOf([&] { read(p + "/sub/file.txt/x"); }), 76);
  }
  EXPECT_EQ(ErrorOf([&] { DosWriteLines(p + "/nodir/file.txt", {"x"}); }), 76);
  EXPECT_EQ(ErrorOf([&] { DosWriteFile(p + "/nodir/file.txt", "x"); }), 76);
  // The file does not exist either, yet the answer is 63 and not 53: the record number is checked
  // before the missing file is reported.
  EXPECT_EQ(ErrorOf([&] { DosGetRecord(p + "/rec.dat", 128, 0); }), 63);
  EXPECT_EQ(DetailOf([&] { DosOpenInput(p + "/missing.txt"); }), p + "/missing.txt: No such file or directory");
  EXPECT_EQ(DetailOf([&] { DosOpenInput("Q:\\BBS\\DOOR.SYS"); }), "Q:\\BBS\\DOOR.SYS: PORTAL_DRIVE_Q is not set");
}

// A disk that fills up (here a file-size limit) is "Disk Full" to every writer.
TEST_F(Files, AFullDiskIsDiskFull) {
  std::string path = dir.At("file");
  for (const Writer& w : kWriters) {
    // Written afresh for each writer, because an earlier one may have changed it. It has 64 bytes
    // so that record 1 exists in full for DosPutRecordFields.
    dir.Write("file", std::string(64, '.'));
    std::string said = FailureInAChild([&] {
      // By default this signal kills a process that writes past the limit. Ignored, it lets the
      // write fail with "File too large", which the routine can then report.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {16, 16};
      // Both the soft and the hard limit become 16 bytes, and an ordinary process cannot raise a
      // hard limit again. Set in the child, it does not touch the tests that follow.
      setrlimit(RLIMIT_FSIZE, &limit);
      w.write(path, std::string(64, 'x'));
    });
    EXPECT_EQ(said, "61 " + path + ": File too large") << w.name;
  }
}

// A pipe (with no reader, or with one that never reads), a device or a
// directory where the door writes: refused at once, through a link too, and
// nothing written; a link to a regular file is written through.
TEST_F(Files, OnlyRegularFilesAreWritten) {
  ASSERT_EQ(mkfifo(dir.At("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.At("held-fifo").c_str(), 0600), 0);
  // Opening for reading without blocking succeeds at once although nobody writes yet. With this
  // reader in place a writer's open would succeed too, so a routine that did not check the kind of
  // file could get as far as writing.
  int reader = open(dir.At("held-fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  mkdir(dir.At("directory").c_str(), 0700);
  std::vector<std::pair<std::string, std::string>> cases = {
      {"fifo", "a pipe"}, {"held-fifo", "a pipe"}, {"directory", "a directory"}};
  if (MakeDevice(dir.At("zero"), 5)) cases.push_back({"zero", "a character device"});
  // That is 262,144 bytes against the usual Linux pipe capacity of 65,536, so a write that was not
  // refused would block and show up as "hung".
  std::string more = std::string(256 << 10, 'x');  // than a pipe holds
  for (const auto& [name, kind] : cases) {
    std::string path = dir.At(name), link = dir.At("link-to-" + name);
    symlink(path.c_str(), link.c_str());
    for (const Writer& w : kWriters)
      for (const std::string& p : {path, link})
        EXPECT_EQ(FailureInAChild([&] { w.write(p, more); }), "75 " + p + ": " + kind) << w.name;
  }
  char c;
  // Nothing to read gives 0 or -1 depending on whether a writer has the pipe open; a result of 1
  // would mean that a byte got through.
  EXPECT_LE(read(reader, &c, 1), 0) << "nothing went into the pipe";
  close(reader);
  dir.Write("real", "12345678");
  symlink(dir.At("real").c_str(), dir.At("link-to-real").c_str());
  // The table's order makes the final bytes: DosWriteFile leaves 8 bytes, DosWriteLines replaces
  // them with the line and its CR LF, the two record writers go over the first 8 bytes in place,
  // and DosAppendLine adds a second line, 20 bytes in all.
  for (const Writer& w : kWriters)
    EXPECT_EQ(ErrorOf([&] { w.write(dir.At("link-to-real"), "abcdefgh"); }), 0) << w.name;
  EXPECT_EQ(dir.Read("real"), "abcdefgh\r\nabcdefgh\r\n") << "a line, the records over it, a line appended";
  std::vector<std::string> made = {"directory", "fifo", "held-fifo", "link-to-directory", "link-to-fifo",
                                   "link-to-held-fifo", "link-to-real", "real"};
  // Four cases mean that the device node could be made, so it and its link are in the directory as
  // well.
  if (cases.size() == 4) made.insert(made.end(), {"link-to-zero", "zero"});
  std::sort(made.begin(), made.end());
  EXPECT_EQ(Entries(dir.path), made) << "no new file left beside them";
  EXPECT_EQ(Entries(dir.At("directory")), std::vector<std::string>{});
}

// A pipe nobody writes to, a device that never ends or a directory would
// hold the door or fill its memory: only regular files are read, at once.
TEST_F(Files, OnlyRegularFilesAreRead) {
  ASSERT_EQ(mkfifo(dir.At("fifo").c_str(), 0600), 0);
  mkdir(dir.At("directory").c_str(), 0700);
  std::vector<std::pair<std::string, std::string>> cases = {{"fifo", "a pipe"}, {"directory", "a directory"}};
  if (MakeDevice(dir.At("zero"), 5)) cases.push_back({"zero", "a character device"});
  for (const auto& [name, kind] : cases) {
    std::string path = dir.At(name);
    symlink(path.c_str(), dir.At("link-to-" + name).c_str());
    for (Reader read : kReaders) {
      EXPECT_EQ(ErrorOf([&] { read(path); }), 75) << name;
      EXPECT_EQ(DetailOf([&] { read(path); }), path + ": " + kind);
      EXPECT_EQ(ErrorOf([&] { read(dir.At("link-to-" + name)); }), 75) << "through a link too";
    }
  }
  EXPECT_EQ(ErrorOf([&] { DosGetRecord(dir.At("fifo"), 128, 1); }), 75) << "records likewise";
  dir.Write("real.txt", "one\r\n");
  symlink(dir.At("real.txt").c_str(), dir.At("link.txt").c_str());
  EXPECT_EQ(DosOpenInput(dir.At("link.txt")).lines, std::vector<std::string>{"one"}) << "a link to a file is fine";
  EXPECT_EQ(DosReadFile(dir.At("link.txt")), "one\r\n");
}

TEST_F(Files, ATextFileLargerThanAMegabyteIsRefused) {
  // The limit itself is still allowed and one byte more is refused. Without a line end the whole
  // file counts as one line, so its length can be checked directly.
  dir.Write("big.txt", std::string(DosTextFileLimit, 'x'));
  EXPECT_EQ(DosOpenInput(dir.At("big.txt")).lines.at(0).size(), DosTextFileLimit);
  EXPECT_EQ(DosReadFile(dir.At("big.txt")).size(), DosTextFileLimit);
  dir.Write("bigger.txt", std::string(DosTextFileLimit + 1, 'x'));
  for (Reader read : kReaders) {
    EXPECT_EQ(ErrorOf([&] { read(dir.At("bigger.txt")); }), 75);
    EXPECT_EQ(DetailOf([&] { read(dir.At("bigger.txt")); }), dir.At("bigger.txt") + ": larger than 1 MB");
  }
}

// A write killed before its rename leaves its new file; the next write of
// the same file removes it, but never one that a live writer holds.
TEST_F(Files, LeftoversOfAKilledWriteAreRemoved) {
  dir.Write("door.sys", "old\r\n");
  // A leftover is named with a dot, the file's name, another dot and six characters.
  // ".door.sys.short" has five and ".other.sys.Ab12Cd" belongs to another file, so both must stay.
  for (const char* name : {".door.sys.Ab12Cd", ".door.sys.heldXy", ".door.sys.short", ".other.sys.Ab12Cd"})
    dir.Write(name, "partial");
  int held = open(dir.At(".door.sys.heldXy").c_str(), O_RDONLY);
  // flock locks belong to the open file and not to the process, so this descriptor can play the
  // live writer although the cleaning up happens in the same process.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  DosWriteLines(dir.At("door.sys"), {"new"});
  EXPECT_EQ(Entries(dir.path),
            (std::vector<std::string>{".door.sys.heldXy", ".door.sys.short", ".other.sys.Ab12Cd", "door.sys"}));
  EXPECT_EQ(dir.Read("door.sys"), "new\r\n");
  close(held);
}

TEST_F(Files, WrittenLinesEndWithCrLfAndKeepPermissions) {
  dir.Write("door.sys", "old\n");
  // A replacement is a new file with a mode of its own, so the old mode has to be carried over;
  // 0640 makes a default mode noticeable.
  chmod((dir.path + "/door.sys").c_str(), 0640);
  DosWriteLines(dir.path + "/DOOR.SYS", {"COM1:", "", "2400"});
  EXPECT_EQ(dir.Read("door.sys"), "COM1:\r\n\r\n2400\r\n");
  struct stat st;
  stat((dir.path + "/door.sys").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"door.sys"});
}

TEST_F(Files, ReplaceThroughALinkKeepsTheLink) {
  dir.Write("real.sys", "old\r\n");
  symlink((dir.path + "/real.sys").c_str(), (dir.path + "/link.sys").c_str());
  DosWriteLines(dir.path + "/link.sys", {"new"});
  struct stat st;
  // lstat looks at the link itself; stat would follow it and could not tell whether the link had
  // been replaced by a regular file.
  lstat((dir.path + "/link.sys").c_str(), &st);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(dir.Read("real.sys"), "new\r\n");
}

// The file behind a link set aside, then written again through the link: the
// link stays and the new file is made where it points, a relative link too.
TEST_F(Files, AFileSetAsideBehindALinkIsWrittenAgainWhereTheLinkPoints) {
  mkdir(dir.At("next").c_str(), 0755);
  // The second target is relative and counts from the folder that holds the link, not from the
  // directory the process runs in.
  for (const std::string& to : {dir.At("next/door.sys"), std::string("next/door.sys")}) {
    dir.Write("next/door.sys", "old\r\n");
    dir.Write("next/.door.sys.earlier", "older\r\n");
    // On the second round the link from the first is still there, and symlink fails on a name that
    // exists.
    unlink(dir.At("door.sys").c_str());
    symlink(to.c_str(), dir.At("door.sys").c_str());
    std::string found = DosExistingFile(dir.At("door.sys"));
    EXPECT_EQ(DosSetAside(found), dir.At("next/.door.sys.earlier")) << to;
    // The link is still in place but points at nothing, which counts as no file.
    EXPECT_EQ(DosExistingFile(dir.At("door.sys")), "") << "nothing is there under its name";
    EXPECT_EQ(dir.Read("next/.door.sys.earlier"), "old\r\n") << "the one set aside before is replaced";
    DosWriteLines(dir.At("door.sys"), {"new"});
    struct stat st;
    EXPECT_EQ(lstat(dir.At("door.sys").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << to;
    EXPECT_EQ(dir.Read("next/door.sys"), "new\r\n") << to;
    EXPECT_TRUE(DosRemoveFile(dir.At("next/.door.sys.earlier")));
    EXPECT_EQ(Entries(dir.At("next")), std::vector<std::string>{"door.sys"});
  }
  // A file cannot be renamed over a directory, so setting aside must fail here, and it must do so
  // before door.sys is disturbed.
  mkdir(dir.At("next/.door.sys.earlier").c_str(), 0755);
  EXPECT_NE(ErrorOf([&] { DosSetAside(dir.At("next/door.sys")); }), 0) << "the hidden name is a folder";
  EXPECT_EQ(dir.Read("next/door.sys"), "new\r\n") << "and the file stays as it was";
}

// A disk that fills up part-way (here a file-size limit) must leave the old file whole.
TEST_F(Files, FailedReplaceLeavesOldFileWhole) {
  std::string old = "COM1:\r\n2400\r\n8\r\n1\r\n";
  dir.Write("door.sys", old);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    // 52 lines of 46 bytes, each with CR LF, make 2,496 bytes, far past the 16-byte limit, so the
    // write fails part-way.
    std::vector<std::string> lines(52, "a long line that does not fit in sixteen bytes");
    // The exit status carries the error number to the parent; it holds 8 bits, which is enough for
    // 61.
    _exit(ErrorOf([&] { DosWriteLines(dir.path + "/door.sys", lines); }));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Only a child that exited by itself has a status worth reading, so death by a signal is ruled
  // out first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 61);
  EXPECT_EQ(dir.Read("door.sys"), old);
  EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"door.sys"});
}

TEST_F(Files, RecordFiles) {
  std::string path = dir.path + "/USERS";
  EXPECT_EQ(ErrorOf([&] { DosGetRecord(path, 400, 2); }), 53) << "a missing file is not made";
  EXPECT_EQ(ErrorOf([&] { DosPutRecord(path, 400, 2, "x"); }), 53);
  EXPECT_FALSE(dir.Exists("USERS"));

  std::string three = std::string(10, 'a') + std::string(10, 'b') + std::string(10, 'c');
  dir.Write("USERS", three);
  // Starts at a value that none of these reads can give, so a call that leaves it unset is
  // noticed.
  size_t present = 99;
  // Records count from 1 and record n starts at (n - 1) * length: record 2 of length 10 is bytes
  // 10 to 19.
  EXPECT_EQ(DosGetRecord(path, 10, 2, &present), std::string(10, 'b'));
  EXPECT_EQ(present, 10u);
  // Record 4 of length 8 covers bytes 24 to 31, but the file ends after byte 29: six bytes are
  // present and two are filled with zeros.
  EXPECT_EQ(DosGetRecord(path, 8, 4, &present), std::string("cccccc") + std::string(2, '\0'));
  EXPECT_EQ(present, 6u) << "past the end of the file, zeros";
  EXPECT_EQ(DosGetRecord(path, 10, 9, &present), std::string(10, '\0'));
  EXPECT_EQ(present, 0u);
  EXPECT_EQ(ErrorOf([&] { DosGetRecord(path, 10, 0); }), 63);
  EXPECT_EQ(DetailOf([&] { DosGetRecord(path, 10, 0); }), path + ": there is no record 0");

  DosPutRecord(path, 10, 2, "BBBBBBBBBB");
  EXPECT_EQ(dir.Read("USERS"), std::string(10, 'a') + "BBBBBBBBBB" + std::string(10, 'c'))
      << "written in place, the rest untouched";
  // Record 5 starts at byte 40 of a file of 30, so the write extends the file to 50 bytes. A
  // record past the end may be written whole, unlike single fields of one.
  DosPutRecord(path, 10, 5, "EEEEEEEEEE");
  EXPECT_EQ(dir.Read("USERS").size(), 50u);
  EXPECT_EQ(dir.Read("USERS").substr(40), "EEEEEEEEEE");
}

TEST_F(Files, RecordFieldsGoIntoTheRecordAsTheFileHoldsIt) {
  std::string path = dir.At("USERS");
  EXPECT_EQ(ErrorOf([&] { DosPutRecordFields(path, 10, 1, "x", {}); }), 53) << "a missing file is not made";
  EXPECT_FALSE(dir.Exists("USERS"));
  std::string file = std::string(10, 'a') + std::string(10, 'b') + std::string(6, 'c');
  dir.Write("USERS", file);
  // Each pair is an offset and a length, used for both the given record and the file's: {1, 2}
  // copies "12" and {7, 1} copies "7", so "bbbbbbbbbb" becomes "b12bbbb7bb" and the other bytes
  // stay as the file had them.
  DosPutRecordFields(path, 10, 2, "0123456789", {{1, 2}, {7, 1}});
  EXPECT_EQ(dir.Read("USERS"), std::string(10, 'a') + "b12bbbb7bb" + std::string(6, 'c'));
  file = dir.Read("USERS");
  DosPutRecordFields(path, 10, 2, "0123456789", {});
  EXPECT_EQ(dir.Read("USERS"), file) << "no fields, nothing written";
  // Record 3 would be bytes 20 to 29, but the file has 26. Fields need the full record to be
  // there, even when the field itself lies within the file.
  EXPECT_EQ(DetailOf([&] { DosPutRecordFields(path, 10, 3, "0123456789", {{0, 1}}); }),
            path + ": there is no record 3")
      << "a record the file holds only part of";
  EXPECT_EQ(ErrorOf([&] { DosPutRecordFields(path, 10, 0, "0123456789", {{0, 1}}); }), 63);
  EXPECT_EQ(dir.Read("USERS"), file);
}

// Another program holding one record locked delays a write of that record
// only, until it lets go.
TEST_F(Files, ARecordIsWrittenUnderALockOnItsBytes) {
  dir.Write("USERS", std::string(30, '.'));
  std::string path = dir.At("USERS");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    LockBytes(open(path.c_str(), O_RDWR), 10, 10);
    // The byte is sent after the lock is taken, so the parent, which waits for it, cannot start
    // writing too early.
    ssize_t told = write(ready[1], "x", 1);
    usleep(300000);
    _exit(told == 1 ? 0 : 1);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  auto started = std::chrono::steady_clock::now();
  DosPutRecord(path, 10, 3, "CCCCCCCCCC");
  // WNOHANG gives 0 while the child still runs, which shows that record 3 was written during the
  // lock. The child is not reaped by this, so the waitpid below still gets its status.
  EXPECT_EQ(waitpid(holder, nullptr, WNOHANG), 0) << "another record is written while the lock is held";
  DosPutRecord(path, 10, 2, "BBBBBBBBBB");
  // The child holds the lock for 300 ms, but the clock starts a little after it was taken; asking
  // for 250 ms leaves room for that.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250)) << "the locked one after it";
  EXPECT_EQ(dir.Read("USERS"), std::string(10, '.') + "BBBBBBBBBB" + "CCCCCCCCCC");
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_EQ(status, 0);
  close(ready[0]);
  close(ready[1]);
}

// A program that locks the whole file with flock() instead is waited for
// too, reading and writing; one that never lets go is error 70.
TEST_F(Files, ARecordWaitsForAWholeFileFlock) {
  dir.Write("USERS", std::string(30, '.'));
  std::string path = dir.At("USERS");
  // Writing comes first because the reading round expects the B's that it left in record 2.
  for (bool reading : {false, true}) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
      int fd = open(path.c_str(), O_RDWR);
      bool locked = flock(fd, LOCK_EX) == 0;
      ssize_t told = write(ready[1], "x", 1);
      // The child does not unlock; its exit closes the descriptor, and that releases the lock.
      usleep(300000);
      _exit(locked && told == 1 ? 0 : 1);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    auto started = std::chrono::steady_clock::now();
    if (reading) EXPECT_EQ(DosGetRecord(path, 10, 2, nullptr), std::string(10, 'B'));
    else DosPutRecord(path, 10, 2, "BBBBBBBBBB");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250)) << reading;
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_EQ(status, 0);
    close(ready[0]);
    close(ready[1]);
  }
  int held = open(path.c_str(), O_RDWR);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  pid_t other = fork();  // a lock of this process's own would be no other program's
  // The status is 0 just when the error number was 70, so both a write that went through and
  // another error fail the check.
  if (other == 0) _exit(ErrorOf([&] { DosPutRecord(path, 10, 2, "CCCCCCCCCC"); }) == 70 ? 0 : 1);
  int status = 0;
  waitpid(other, &status, 0);
  EXPECT_EQ(status, 0) << "error 70 after the wait";
  close(held);
  // The C's that had to give up must not show: record 2 still holds the B's from the first round.
  EXPECT_EQ(dir.Read("USERS"), std::string(10, '.') + std::string(10, 'B') + std::string(10, '.'));
}

TEST_F(Files, AppendedLinesFollowEachOther) {
  // The first append also creates the file, unlike a record write, which reports a missing file as
  // error 53.
  DosAppendLine(dir.path + "/PORTAL.ERR", "first");
  DosAppendLine(dir.path + "/PORTAL.ERR", "second");
  EXPECT_EQ(dir.Read("PORTAL.ERR"), "first\r\nsecond\r\n");
}

}  // namespace

// A set-up check asks where a write would fail without writing anything.
TEST(WriteProblem, NamesWhatAWriteWouldMeetAndChangesNothing) {
  TempDir dir;
  dir.Write("file", "x");
  dir.Write("folder/inside", "x");
  mkfifo(dir.At("pipe").c_str(), 0600);
  symlink(dir.At("folder/inside").c_str(), dir.At("link").c_str());
  using W = DosWriteWay;
  using P = DosWriteCheck;
  // "about" is the path that the answer should name: the missing folder for missing/new, but the
  // file itself for an in-place write to folder/new. That same path is fine when replacing or
  // appending, since both may create the file.
  struct Case {
    std::string path;
    W way;
    P::Problem problem;
    std::string about;
  } cases[] = {
      {dir.At("folder/new"), W::kReplaced, P::kNone, ""},
      {dir.At("file"), W::kReplaced, P::kNone, ""},
      {dir.At("link"), W::kReplaced, P::kNone, ""},
      {dir.At("FOLDER/INSIDE"), W::kInPlace, P::kNone, ""},
      {dir.At("folder/new"), W::kAppended, P::kNone, ""},
      {dir.At("missing/new"), W::kReplaced, P::kNoFolder, dir.At("missing")},
      {dir.At("file/new"), W::kReplaced, P::kNotAFolder, dir.At("file")},
      {dir.At("pipe"), W::kAppended, P::kNotAFile, dir.At("pipe")},
      {dir.At("folder"), W::kReplaced, P::kNotAFile, dir.At("folder")},
      {dir.At("folder/new"), W::kInPlace, P::kNoFile, dir.At("folder/new")},
      {"Q:\\NODE\\DOOR.SYS", W::kReplaced, P::kBadPath, "Q:\\NODE\\DOOR.SYS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DosWriteCheck found = DosWriteProblem(c.path, c.way);
    EXPECT_EQ(found.problem, c.problem) << found.path << ": " << found.why;
    // Where there is no problem the returned path is not compared, as the table gives none for
    // those rows.
    if (c.problem != P::kNone) {
      EXPECT_EQ(found.path, c.about);
    }
  }
  EXPECT_FALSE(dir.Exists("folder/new"));
  EXPECT_FALSE(dir.Exists("missing"));
}

TEST(WriteProblem, ARelativePathIsNamedFromTheRoot) {
  TempDir dir;
  std::string here = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  DosWriteCheck found = DosWriteProblem("gone/copy", DosWriteWay::kReplaced);
  // The working directory belongs to the whole process, so it is put back before the checks, and
  // later tests start where they expect to.
  std::filesystem::current_path(here);
  EXPECT_EQ(found.problem, DosWriteCheck::kNoFolder);
  EXPECT_EQ(found.path, dir.At("gone"));
}

TEST(CaseTwin, AnotherNameInAnotherCaseOnly) {
  TempDir dir;
  dir.Write("DOOR.SYS", "new");
  // A file is not its own twin: with one name in the folder the answer is empty.
  EXPECT_EQ(DosCaseTwin(dir.At("DOOR.SYS")), "");
  dir.Write("door.sys", "old");
  // This name differs by more than case, so it must not be taken for a twin.
  dir.Write("door.sys.bak", "older");
  EXPECT_EQ(DosCaseTwin(dir.At("DOOR.SYS")), dir.At("door.sys"));
  EXPECT_EQ(DosCaseTwin(dir.At("door.sys")), dir.At("DOOR.SYS"));
}
