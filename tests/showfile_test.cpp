// Files shown whole: ANSI art and plain text to each kind of caller, the
// SAUCE record left out, the pause after a screenful, the keys that stop
// it, and the files it refuses.
#include <string>

#include "display/display.h"
#include "tests/fake/session_fixture.h"

namespace {

// Writes a file named art.ans, has ShowFile display it, and compares the bytes that went to the
// caller, and in places the local screen, with what that kind of caller should get. Shown() does
// the writing and clears earlier output, so the next TakeSent holds this display alone. Pauses and
// stop keys are driven by Fake.onWait, which types a key whenever the door waits, or by keys typed
// before the display starts.
const std::string E = "\x1b";
// An ANSI caller's file starts at the tracked cursor, here the top left.
const std::string kAtTheCursor = E + "[1;1f" + E + "[0;37;40m" + E + "[0m";

// A SAUCE record of 128 bytes with n comment lines before it, as art editors write it.
std::string Sauce(int comments) {
  // The comment block has 5 + 64 * n bytes and the record 7 + 5 + 116 = 128, with the number of
  // comment lines at offset 104. For two comment lines that is 1 + 133 + 128 = 262 bytes, counting
  // the end-of-file byte in front.
  std::string block;
  if (comments > 0) block = "COMNT" + std::string(64 * static_cast<size_t>(comments), 'c');
  std::string record = "SAUCE00" + std::string("Title") + std::string(116, ' ');
  record[104] = static_cast<char>(comments);
  record[105] = '\0';  // the flags byte and the padding are often NUL
  return "\x1a" + block + record;
}

std::string Lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

class Files : public SessionTest {
 protected:
  void Prepare() override { WatchedFromNow(); }

  // Returns what ShowFile returns: true when the file was shown to its end, false when a key
  // stopped it.
  bool Shown(const std::string& bytes) {
    dir.Write("art.ans", bytes);
    Fake.TakeSent();
    return ShowFile("art.ans");
  }
};

TEST_F(Files, ArtGoesToAnAnsiCallerAsItIsWithoutItsSauce) {
  // The two blocks fill columns 1 and 2 of row 1. On row 2 the sequence moves five columns right,
  // so "end" covers columns 6 to 8 and leaves the cursor at 9, as checked below.
  const std::string art = E + "[1;31m\xdb\xdb" + E + "[0m\r\n" + E + "[5Cend";
  for (int comments : {2, 0}) {
    Restart();
    EXPECT_TRUE(Shown(art + Sauce(comments)));
    EXPECT_EQ(Fake.TakeSent(), kAtTheCursor + art) << comments << " comment lines";
  }
  EXPECT_EQ(ConCell(1, 1).ch, 0xDB);
  // Bold red in the ANSI sequence is bright red, 0x0C, on the local screen.
  EXPECT_EQ(ConCell(1, 1).attr, 0x0C);
  EXPECT_EQ(LocalText(2, 6, 3), "end");
  EXPECT_EQ(CallerSession.CursorRow, 2);
  EXPECT_EQ(CallerSession.CursorCol, 9) << "the tracked cursor follows the art";
}

TEST_F(Files, EachCallerGetsTheFileInTheirSet) {
  struct SetCase {
    const char* name;
    bool callerUtf8;
    std::string file, sent;
  };
  // The byte 0x82 is é in CP437 and becomes two bytes in UTF-8. The euro sign has no place in
  // CP437 and goes out as a question mark.
  const SetCase cases[] = {
      {"CP437 art to a UTF-8 caller", true, "\xb1\xdb\x82", "\xe2\x96\x92\xe2\x96\x88\xc3\xa9"},
      {"CP437 art to a CP437 caller", false, "\xb1\xdb\x82", "\xb1\xdb\x82"},
      {"UTF-8 text to a CP437 caller", false, "caf\xc3\xa9 \xe2\x82\xac", "caf\x82 ?"},
      {"UTF-8 text to a UTF-8 caller", true, "caf\xc3\xa9", "caf\xc3\xa9"},
      {"LF-only lines get their CR", false, "a\nb\n", "a\r\nb\r\n"},
  };
  for (const SetCase& c : cases) {
    Restart();
    CallerSession.CallerUtf8 = c.callerUtf8;
    EXPECT_TRUE(Shown(c.file)) << c.name;
    EXPECT_EQ(Fake.TakeSent(), kAtTheCursor + c.sent) << c.name;
  }
}

TEST_F(Files, APlainCallerGetsNoEscapeSequences) {
  CallerSession.AnsiMode = false;
  // The two-byte sequence Esc M must vanish whole. Dropping only the Esc would leave an M in front
  // of "world".
  EXPECT_TRUE(Shown(E + "[2J" + E + "[1;33mHello" + E + "[0m " + E + "Mworld\r\n"));
  EXPECT_EQ(Fake.TakeSent(), "Hello world\r\n");
}

TEST_F(Files, TextThatScrollsPausesAfterEachScreenful) {
  CallerSession.AnsiMode = false;
  // Enter at each wait answers the pause, so the display goes on.
  Fake.onWait = [] { Fake.Type("\r"); };
  EXPECT_TRUE(Shown(Lines(50)));
  std::string sent = Fake.TakeSent();
  const std::string more = "-- More: Enter goes on, Q stops --";
  // The prompt is wiped with spaces between two carriage returns, which also works on a terminal
  // without ANSI.
  const std::string rubbed = "\r" + std::string(more.size(), ' ') + "\r";
  size_t first = sent.find(more);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(sent.substr(0, first), Lines(23)) << "a screen of 24 rows holds 23 lines and the pause";
  EXPECT_EQ(sent.substr(first, more.size() + rubbed.size()), more + rubbed);
  size_t second = sent.find(more, first + 1);
  ASSERT_NE(second, std::string::npos);
  // 23 + 23 lines leave 4 for the last screen.
  EXPECT_EQ(sent.find(more, second + 1), std::string::npos) << "50 lines: two pauses, none after the last line";
  EXPECT_NE(sent.find("line 50\r\n"), std::string::npos);
}

TEST_F(Files, TheDropFilesPageLengthSetsTheScreenful) {
  CallerSession.AnsiMode = false;
  CallerSession.PageLength = 10;
  Fake.onWait = [] { Fake.Type("\r"); };
  Shown(Lines(12));
  std::string sent = Fake.TakeSent();
  EXPECT_EQ(sent.substr(0, sent.find("-- More")), Lines(9));
}

TEST_F(Files, LongLinesFillRowsOfEighty) {
  CallerSession.AnsiMode = false;
  Fake.onWait = [] { Fake.Type("\r"); };
  std::string wide = std::string(200, 'w') + "\r\n";  // three rows each
  // 200 characters take 80 + 80 + 40, so three rows. Seven lines fill 21 rows, which still fit;
  // the eighth brings 24, and the pause comes after that whole line, not inside it.
  Shown(wide + wide + wide + wide + wide + wide + wide + wide + wide);
  std::string sent = Fake.TakeSent();
  EXPECT_EQ(sent.find("-- More"), 8 * wide.size()) << "24 rows after 8 such lines";
}

TEST_F(Files, AnAnsiCallerGetsTheSamePausesForPlainText) {
  Fake.onWait = [] { Fake.Type("\r"); };
  Shown(Lines(30));
  EXPECT_NE(Fake.TakeSent().find("-- More"), std::string::npos);
  // A single colour sequence is enough to make the same 30 lines count as art.
  Shown(E + "[1m" + Lines(30));
  EXPECT_EQ(Fake.TakeSent().find("-- More"), std::string::npos) << "art is never paused";
}

TEST_F(Files, StopKeysEndTheDisplay) {
  CallerSession.AnsiMode = false;
  for (const char* key : {"q", "Q", "n", "\x1b", "\x03"}) {
    Restart();
    CallerSession.AnsiMode = false;
    Fake.onWait = [key] { Fake.Type(key); };
    EXPECT_FALSE(Shown(Lines(50))) << "at the pause: " << key;
    std::string sent = Fake.TakeSent();
    EXPECT_EQ(sent.find("line 24"), std::string::npos) << key;
  }
  Restart();
  Fake.Type("q");  // typed ahead: art stops after its first piece
  std::string art = E + "[1m" + std::string(10000, '\xb1');
  EXPECT_FALSE(Shown(art));
  // Under 4000 of 10000 bytes shows that the keys are looked at between pieces, not after the
  // whole file.
  EXPECT_LT(Fake.TakeSent().size(), 4000u);
}

TEST_F(Files, OtherKeysDuringArtAreIgnored) {
  Fake.Type("x");
  std::string art = E + "[1m" + std::string(10000, '\xb1');
  EXPECT_TRUE(Shown(art));
  EXPECT_EQ(Fake.TakeSent(), kAtTheCursor + art);
}

TEST_F(Files, WhatItRefuses) {
  struct RefusedCase {
    const char* name;
    std::string file;  // written as art.ans; empty: none
    int16_t number;
    const char* detail;
  };
  // The binary sample gives its length, 9, because a plain literal would end at its first zero
  // byte. The large file is one byte over the limit of 1048576.
  const RefusedCase cases[] = {
      {"a missing file", "", 53, "art.ans: No such file or directory"},
      {"a binary file", std::string("\x7f" "ELF\x02\x01\x01\x00\x00", 9), 75, "art.ans: not a text file"},
      {"a file over a megabyte", std::string((1 << 20) + 1, 'x'), 75, "art.ans: larger than 1 MB"},
  };
  for (const RefusedCase& c : cases) {
    // Clears what an earlier test or case wrote, so that the case with no content really finds no
    // file.
    std::remove(dir.At("art.ans").c_str());
    if (!c.file.empty()) dir.Write("art.ans", c.file);
    try {
      ShowFile("art.ans");
      ADD_FAILURE() << c.name << " was shown";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number, c.number) << c.name;
      EXPECT_NE(e.detail.find(c.detail), std::string::npos) << c.name << ": " << e.detail;
    }
  }
}

}  // namespace
