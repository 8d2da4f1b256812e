// A text drop file tried row by row: each row a small file, the session it
// gives and the file the door leaves for the BBS, read through GetSys and
// written back through EndDoor, as the door does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "getsys/getsys.h"
#include "tests/fake/session_fixture.h"

using namespace portal;

using Lines = std::vector<std::string>;

inline std::string LinesEndedBy(const Lines& lines, const char* end) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + end;
  return bytes;
}
inline std::string CrLfLines(const Lines& lines) { return LinesEndedBy(lines, "\r\n"); }
inline std::string LfLines(const Lines& lines) { return LinesEndedBy(lines, "\n"); }
inline std::string CrLines(const Lines& lines) { return LinesEndedBy(lines, "\r"); }
// CR LF and LF by turns, and the last line without an end.
inline std::string MixedLines(const Lines& lines) {
  std::string bytes;
  for (size_t i = 0; i < lines.size(); ++i) bytes += lines[i] + (i + 1 == lines.size() ? "" : i % 2 ? "\n" : "\r\n");
  return bytes;
}

// Lines by their number in the file, from 1.
using LineTexts = std::map<size_t, std::string>;

// The same text on each of these lines.
inline LineTexts Each(std::initializer_list<size_t> numbers, const std::string& text) {
  LineTexts lines;
  for (size_t n : numbers) lines[n] = text;
  return lines;
}

struct DropRow {
  const char* name;
  LineTexts lines = {};                                            // the file: the standard one with these lines
  std::function<void(const SessionRecord&)> check = [](auto&) {};  // the session the reader leaves
  LineTexts back = {};                                             // the write-back: the standard one's with these
  size_t cut = SIZE_MAX;                                           // the standard file's lines kept
  Lines backFrom = {};                                             // the write-back's base, if not the standard one's
  std::string (*bytes)(const Lines&) = CrLfLines;                  // the file's line ends
  std::string (*bytesBack)(const Lines&) = nullptr;                // the write-back's, if not the file's
  std::function<void()> before = [] {};                            // what the session holds as the reader starts
  std::function<void()> during = [] {};                            // what happens in the door meanwhile
  const char* onDisk = nullptr;                                    // else the format's names
  const char* dropPath = nullptr;
  LineTexts beside = {};                                           // the file beside it: the format's with these
};

// A value of the line that says what the caller's terminal takes, and the
// ColorMode and AnsiMode it gives (-1 or 0).
struct GraphicsValue {
  const char* text;
  int16_t color;
  int16_t ansi;
};

// A row per value on line n of the file, which goes back as it was read.
inline std::vector<DropRow> GraphicsRows(size_t n, std::initializer_list<GraphicsValue> values) {
  std::vector<DropRow> rows;
  for (const GraphicsValue& v : values)
    rows.push_back({.name = v.text,
                    .lines = {{n, v.text}},
                    .check =
                        [n, v](const SessionRecord& s) {
                          EXPECT_EQ((std::vector<int16_t>{s.ColorMode, s.AnsiMode}),
                                    (std::vector<int16_t>{v.color, v.ansi}))
                              << "colour and ANSI of line " << n << " \"" << v.text << "\"";
                        },
                    .back = {{n, v.text}}});
  return rows;
}

inline Lines WithLines(Lines lines, const LineTexts& changed) {
  for (const auto& [n, text] : changed) {
    if (lines.size() < n) lines.resize(n);
    lines[n - 1] = text;
  }
  return lines;
}

// The format's kind, its names, its standard file and that file's write-back
// when nothing changed; the minutes the door has run when the file is read
// (at 12:00); the file the BBS leaves beside it, which the door must leave as
// it is; and whether the format is read only, so that its file stays byte
// for byte as the BBS wrote it.
struct DropFormat {
  int16_t dropType;
  const char* onDisk;
  const char* dropPath;
  Lines file;
  Lines back;
  int16_t minutesInDoor = 0;
  const char* besideOnDisk = nullptr;
  Lines beside = {};
  bool readOnly = false;
};

class DropFileTest : public SessionTest {
 protected:
  // A command line that is not local, so that the exit writes the file back.
  void Prepare() override {
    char* argv[] = {const_cast<char*>("hs12"), const_cast<char*>("hs12.cfg"), nullptr};
    PlatformStart(2, argv);
  }

  void RunRows(const DropFormat& format, std::span<const DropRow> rows) {
    for (const DropRow& row : rows) {
      SCOPED_TRACE(row.name);
      Restart();
      Lines lines = format.file;
      lines.resize(std::min(lines.size(), row.cut));
      lines = WithLines(lines, row.lines);
      std::string onDisk = row.onDisk ? row.onDisk : format.onDisk;
      const std::string written = row.bytes(lines);
      dir.Write(onDisk, written);
      // LF line ends, so that a rewrite of the file beside it would show
      std::string beside = format.besideOnDisk ? LfLines(WithLines(format.beside, row.beside)) : "";
      if (format.besideOnDisk) dir.Write(format.besideOnDisk, beside);
      StartUp(row.dropPath ? row.dropPath : format.dropPath, format.minutesInDoor);
      row.before();
      GetSys({});
      EXPECT_EQ(CallerSession.DropType, format.dropType);
      row.check(CallerSession);
      row.during();
      EXPECT_TRUE(Ends([] { EndDoor("N"); }));
      Lines expected = WithLines(row.backFrom.empty() ? format.back : row.backFrom, row.back);
      EXPECT_EQ(dir.Read(onDisk), format.readOnly ? written : (row.bytesBack ? row.bytesBack : row.bytes)(expected));
      if (format.besideOnDisk) {
        EXPECT_EQ(dir.Read(format.besideOnDisk), beside);
      }
    }
  }

  // The file the door leaves for the BBS after it read these bytes, as the
  // format's reader and writer do.
  std::string WrittenBack(const std::string& onDisk, const char* dropPath, const std::string& bytes) {
    Restart();
    dir.Write(onDisk, bytes);
    StartUp(dropPath, 0);
    GetSys({});
    EXPECT_TRUE(Ends([] { EndDoor("N"); }));
    return dir.Read(onDisk);
  }

  // The door's run over a file it cannot read: the report in PORTAL.ERR,
  // and the file (if any) left as the BBS wrote it.
  std::string FailedRun(const std::string& onDisk, const std::string& dropPath) {
    unlink(dir.At("PORTAL.ERR").c_str());
    std::string before = dir.Read(onDisk);
    CallerSession.DropPath = dropPath;
    EXPECT_TRUE(Ends([] {
      RunDoor([] {
        GetSys({});
        EndDoor("N");
      });
    }));
    EXPECT_EQ(dir.Read(onDisk), before) << "nothing is written back";
    return dir.Read("PORTAL.ERR");
  }

 private:
  // The session as start-up hands it to a reader: no flags on yet, and the
  // door's minutes counted from now, or from that many minutes ago.
  static void StartUp(const char* dropPath, int16_t minutesInDoor) {
    SessionRecord& s = CallerSession;
    s.AnsiMode = s.ColorMode = s.LocalDisplay = false;
    s.StartMinute = DosMinuteOfDay() - minutesInDoor;
    s.DropPath = dropPath;
  }
};
