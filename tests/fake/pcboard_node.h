// A node of a PCBoard BBS, case by case: PCBOARD.SYS, PCBOARD.DAT naming the
// users file by a DOS path, a users file of three records (the caller's is
// the second) and, for that kind, USERS.SYS. Each file is a standard one with
// the fields a case gives as (offset, width, value); the bytes no field names
// hold a pattern, so that a write to them shows. The door reads the node
// through the dispatch and writes it back through EndDoor.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "display/display.h"
#include "tests/fake/drop_file_rows.h"

using namespace portal;

struct Field {
  size_t offset;
  size_t width;
  std::string value;  // padded with blanks to the width
};
using Fields = std::vector<Field>;
using Numbers = std::vector<int32_t>;

inline std::string Le16(int32_t n) { return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF)}; }
inline std::string Le32(int64_t n) {
  return Le16(static_cast<int32_t>(n & 0xFFFF)) + Le16(static_cast<int32_t>(n >> 16));
}
inline std::string Nuls(size_t n) { return std::string(n, '\0'); }
inline std::string Byte(int n) { return std::string(1, static_cast<char>(n)); }

inline std::string WithFields(std::string bytes, const Fields& fields) {
  for (const Field& f : fields) {
    std::string value = f.value;
    EXPECT_LE(value.size(), f.width) << "the field at " << f.offset;
    value.resize(f.width, ' ');
    if (bytes.size() < f.offset + f.width) bytes.resize(f.offset + f.width, '\0');
    bytes.replace(f.offset, f.width, value);
  }
  return bytes;
}

inline std::string Pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((seed * 37 + i * 7) % 251 + 1);
  return bytes;
}

// The sysop's keys.
inline const std::string kAltX = ScanKey(0x2D), kAltN = ScanKey(0x31), kUp = ScanKey(0x48), kDown = ScanKey(0x50),
                         kLeft = ScanKey(0x4B), kRight = ScanKey(0x4D), kF3 = ScanKey(0x3D), kF9 = ScanKey(0x43);

inline Fields operator+(Fields a, const Fields& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A caller on line at 2400 baud on node 3, on since 11:45 with 30 minutes left.
inline const Fields kPcboardSys = {
    {0, 2, "-1"},           {2, 2, " 0"},       {4, 2, "-1"},        {6, 2, " 0"},       {8, 1, " "},
    {9, 2, "-1"},           {11, 1, "Y"},       {12, 1, Byte(5)},    {13, 5, "19200"},   {18, 5, "2400"},
    {23, 2, Le16(2)},       {25, 15, "JOHN"},   {40, 12, "SECRET"},  {52, 2, Le16(705)}, {54, 2, Le16(15)},
    {56, 5, "11:45"},       {61, 2, Le16(60)},  {63, 2, Le16(1024)}, {65, 1, Byte(2)},   {80, 4, "ABCD"},
    {84, 25, "JOHN SMITH"}, {109, 2, Le16(30)}, {111, 1, Byte(3)},   {125, 1, "1"}};

// The caller's users-file record; USERS.SYS below says the same of him.
inline const Fields kCallerRecord = {{0, 25, "JOHN SMITH"}, {25, 24, "Springfield"}, {61, 13, "555-4321"},
                                     {74, 13, "555-1234"},  {87, 6, "261220"},       {98, 1, "N"},
                                     {99, 1, "Z"},          {101, 6, "261201"},      {107, 1, Byte(100)},
                                     {108, 2, Le16(42)},    {110, 1, Byte(24)},      {111, 2, Le16(10)},
                                     {113, 2, Le16(20)},    {123, 30, "A comment"},  {185, 6, "271231"}};

// Version 1500, with an alias; as the door leaves it at 12:00 when nothing changed.
inline const Fields kUsersSys = {
    {0, 2, Le16(1500)},     {39, 1, Byte(1)},       {40, 26, "JOHN SMITH"}, {66, 25, "Springfield"}, {91, 13, "SECRET"},
    {104, 14, "555-4321"},  {118, 14, "555-1234"},  {134, 6, "12:00 "},     {140, 1, Nuls(1)},       {141, 1, "Z"},
    {145, 2, Le16(100)},    {147, 2, Le16(42)},     {149, 1, Byte(24)},     {150, 2, Le16(10)},      {152, 2, Le16(20)},
    {154, 4, Le32(5000)},   {158, 31, "A comment"}, {220, 2, Le16(30)},     {222, 2, Le16(10226)},   {226, 2, Le16(2)},
    {228, 4, Le32(100000)}, {232, 4, Le32(200000)}, {236, 1, Nuls(1)},      {250, 4, Le32(7)},       {254, 4, Le32(9)},
    {258, 1, "1"},          {259, 26, "Johnny"}};

struct NodeRow {
  const char* name;
  Fields pcboardSys = {};  // the standard files with these fields
  Fields callerRecord = {};
  Fields usersSys = {};
  LineTexts pcboardDat = {};
  std::string (*datBytes)(const Lines&) = CrLfLines;
  std::function<void()> before = [] {};                            // what else the node holds
  std::function<void(const SessionRecord&)> check = [](auto&) {};  // the session the reader leaves
  std::function<void()> during = [] {};                            // what happens in the door meanwhile
  Fields pcboardSysBack = {};                                      // what changes at exit
  Fields callerRecordBack = {};
  Fields usersSysBack = {};
  size_t pcboardSysSize = 128;  // the file's size, from the pattern
  size_t usersSysSize = 285;    // the standard file cut or padded to this size
};

// PCBOARD.SYS byte 11, for both kinds: Y, exactly, is an ANSI terminal with
// colour; any other byte is neither, and goes back as N.
inline std::vector<NodeRow> GraphicsByteRows() {
  const struct {
    const char* name;
    std::string byte;
    int16_t on;
  } values[] = {{"graphics Y", "Y", -1}, {"graphics N", "N", 0}, {"graphics y", "y", 0}, {"graphics NUL", Nuls(1), 0}};
  std::vector<NodeRow> rows;
  for (const auto& v : values) {
    int16_t on = v.on;
    rows.push_back({.name = v.name,
                    .pcboardSys = {{11, 1, v.byte}},
                    .check =
                        [on](const SessionRecord& s) {
                          EXPECT_EQ((Numbers{s.ColorMode, s.AnsiMode}), (Numbers{on, on}));
                        },
                    .pcboardSysBack = {{11, 1, on ? "Y" : "N"}}});
  }
  return rows;
}

// A node the door cannot use: what it logs, and every file left as it was.
struct FailureRow {
  const char* name;
  std::function<void()> alter;  // the standard node made wrong
  const char* logged;           // the log line's start, or nullptr when nothing is logged
  std::string detail = "";      // what the log says of the file
  std::function<void()> during = [] {};
  const char* gone = nullptr;   // a file the case removes while the door runs
  const char* shown = nullptr;  // when nothing is logged: what the local screen says
  int paused = -1;              // seconds, when not the report's 2 (none without a report)
};

class PcboardNode : public DropFileTest {
 protected:
  static constexpr const char* kPcboardSysFile = "pcb/node1/pcboard.sys";
  static constexpr const char* kUsersSysFile = "pcb/node1/users.sys";
  static constexpr const char* kPcboardDatFile = "pcb/node1/pcboard.dat";
  static constexpr const char* kUsersFile = "pcb/users";

  void SetUp() override {
    DropFileTest::SetUp();
    setenv("PORTAL_DRIVE_C", dir.path.c_str(), 1);
  }
  void Prepare() override {
    DropFileTest::Prepare();
    unsetenv("PCBDAT");
  }
  void TearDown() override {
    unsetenv("PORTAL_DRIVE_C");
    unsetenv("PCBDAT");
    DropFileTest::TearDown();
  }

  static Lines PcboardDat(const LineTexts& changed = {}) {
    Lines lines;
    for (int n = 1; n <= 119; ++n) lines.push_back("line " + std::to_string(n));
    lines[28] = "C:\\PCB\\USERS";
    lines[77] = "0";
    return WithLines(lines, changed);
  }
  static std::string OtherUser(int number) { return Pattern(400, number); }

  // The node as a row gives it; the kind is PCBOARD.SYS's or USERS.SYS's.
  void WriteNode(const NodeRow& row, bool usersSys) {
    dir.Write(kPcboardSysFile, WithFields(Pattern(row.pcboardSysSize, 10), kPcboardSys + row.pcboardSys));
    dir.Write(kPcboardDatFile, row.datBytes(PcboardDat(row.pcboardDat)));
    dir.Write(kUsersFile, OtherUser(1) + WithFields(Pattern(400, 2), kCallerRecord + row.callerRecord) + OtherUser(3));
    std::string users = WithFields(Pattern(row.usersSysSize, 20), kUsersSys + row.usersSys);
    if (usersSys) dir.Write(kUsersSysFile, users.substr(0, row.usersSysSize));
  }

  static std::string Screen() {
    std::string text;
    for (int row = 1; row <= 23; ++row) text += LocalText(row, 1, 80) + "\n";
    return text;
  }

  // The file taken away.
  std::function<void()> Without(const char* file) const {
    return [this, file] { unlink(dir.At(file).c_str()); };
  }

  // The file replaced by a folder of its name.
  std::function<void()> AsFolder(const char* file) const {
    return [this, file] {
      unlink(dir.At(file).c_str());
      mkdir(dir.At(file).c_str(), 0755);
    };
  }

  // Fields changed in a file of the node.
  void Patch(const char* file, const Fields& fields) const { dir.Write(file, WithFields(dir.Read(file), fields)); }

  // Every file below the node and its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path))
      if (entry.is_regular_file()) {
        std::string name = entry.path().string().substr(dir.path.size() + 1);
        files[name] = dir.Read(name);
      }
    return files;
  }

  static inline std::function<void()> running_;  // the row's during, for RunDoor

  void StartUp(bool usersSys) {
    SessionRecord& s = CallerSession;
    s.AnsiMode = s.ColorMode = s.LocalDisplay = false;
    s.StartMinute = DosMinuteOfDay();
    s.DropPath = usersSys ? "C:\\PCB\\NODE1\\USERS.SYS" : "C:\\PCB\\NODE1\\PCBOARD.SYS";
  }

  void RunFailureRows(bool usersSys, std::span<const FailureRow> rows) {
    for (const FailureRow& row : rows) {
      SCOPED_TRACE(row.name);
      Restart();
      std::filesystem::remove_all(dir.At("pcb"));
      unlink(dir.At("PORTAL.ERR").c_str());
      WriteNode({"standard"}, usersSys);
      row.alter();
      std::map<std::string, std::string> before = Files();
      StartUp(usersSys);
      running_ = row.during;
      EXPECT_TRUE(Ends([] {
        RunDoor([] {
          GetSys({});
          running_();
          EndDoor("N");
        });
      }));
      std::map<std::string, std::string> after = Files();
      std::string log = after["PORTAL.ERR"];
      after.erase("PORTAL.ERR");
      if (row.gone) before.erase(row.gone);
      EXPECT_EQ(after, before) << "every file as it was, and none made";
      EXPECT_EQ(Fake.pausedSeconds, row.paused >= 0 ? row.paused : row.logged ? 2 : 0);
      if (!row.logged) {
        EXPECT_EQ(log, "");
        if (row.shown) {
          EXPECT_NE(Screen().find(row.shown), std::string::npos) << Screen();
        }
        continue;
      }
      EXPECT_EQ(log.rfind(std::string("PortalKit: ") + row.logged, 0), 0u) << log;
      EXPECT_NE(log.find(row.detail), std::string::npos) << log;
    }
  }

  void RunNodeRows(bool usersSys, std::span<const NodeRow> rows) {
    for (const NodeRow& row : rows) {
      SCOPED_TRACE(row.name);
      Restart();
      std::filesystem::remove_all(dir.At("pcb"));
      WriteNode(row, usersSys);
      row.before();
      std::map<std::string, std::string> before = Files();
      StartUp(usersSys);
      SessionRecord& s = CallerSession;
      GetSys({});
      EXPECT_EQ(s.DropType, usersSys ? 2 : 1);
      row.check(s);
      row.during();
      EXPECT_TRUE(Ends([] { EndDoor("N"); }));
      std::map<std::string, std::string> after = Files();
      EXPECT_EQ(after[kPcboardSysFile], WithFields(before[kPcboardSysFile], row.pcboardSysBack));
      std::string users = before[kUsersFile];
      EXPECT_EQ(after[kUsersFile],
                users.substr(0, 400) + WithFields(users.substr(400, 400), row.callerRecordBack) + users.substr(800));
      if (usersSys) {
        EXPECT_EQ(after[kUsersSysFile], WithFields(before[kUsersSysFile], row.usersSysBack));
      }
      for (const char* file : {kPcboardSysFile, kUsersFile, kUsersSysFile}) after.erase(file), before.erase(file);
      EXPECT_EQ(after, before) << "no other file is made or changed";
    }
  }
};
