// The copy for the next door: the name goes into the fields where that
// door's kind of drop file keeps it, and every other byte stays the source's.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "hs12/hs12.h"

namespace {

using Named = std::map<size_t, std::string>;

// A text drop file of count lines with bytes of 128 and above, ended CR LF,
// LF and CR in turn, the last one unended, and bytes after a Ctrl-Z; the
// lines in named hold those texts.
std::string TextFile(size_t count, const Named& named) {
  const char* const ends[] = {"\r\n", "\n", "\r"};
  std::string text;
  for (size_t n = 1; n <= count; ++n) {
    auto it = named.find(n);
    text += it != named.end() ? it->second : "field " + std::to_string(n) + " \xb0\xe9";
    if (n < count) text += ends[(n - 1) % 3];
  }
  return text + "\x1a\xfe after the end\r\n";
}

TEST(NameCopy, OnlyTheNameLinesOfTheSourcesKindChange) {
  struct Case {
    const char* path;
    size_t count;
    const char* alias;
    Named source, copy;
  } cases[] = {
      {"DOOR.SYS", 52, "the blade", {{10, "JOHN SMITH \x8e"}}, {{10, "the blade"}}},
      {"node1/door32.sys", 11, "the blade", {{6, "John Smith"}, {7, "Johnny \x8e"}},
       {{6, "the blade"}, {7, "the blade"}}},
      {"DORINFO1.DEF", 13, "the  big blade", {{7, "JOHN"}, {8, "SMITH \x8e"}}, {{7, "the"}, {8, "big blade"}}},
      {"c:\\bbs\\dorinfo2.def", 13, "raven", {{7, "JOHN"}, {8, "SMITH"}}, {{7, "raven"}, {8, ""}}},
      {"CALLINFO.BBS", 31, "the blade", {{1, "JOHN SMITH"}}, {{1, "the blade"}}},
      {"SFDOORS.DAT", 30, "the blade", {{2, "JOHN SMITH"}, {4, "JOHN"}}, {{2, "the blade"}, {4, "the"}}},
      {"TRIBBS.SYS", 21, "the blade", {{2, "John Smith"}}, {{2, "the blade"}}},
      {"USERINFO.DAT", 12, "the blade", {{1, "JOHN SMITH"}}, {{1, "the blade"}}},
      {"wwiv/Chain.Txt", 30, "the blade", {{2, "Johnny"}, {3, "John Smith"}}, {{2, "the blade"}, {3, "the blade"}}},
      {"GTUSER.BBS", 20, "the blade", {{10, "JOHN SMITH"}}, {{10, "the blade"}}},
      {"game.cfg", 12, "the blade", {{10, "JOHN SMITH"}}, {{10, "the blade"}}},
  };
  for (const Case& c : cases) {
    std::string source = TextFile(c.count, c.source);
    EXPECT_EQ(CopyForNextDoor(c.path, source, c.alias), TextFile(c.count, c.copy)) << c.path;
    EXPECT_EQ(CopyForNextDoor(c.path, source, ""), source) << c.path << " with no alias";
  }
}

// Blank-padded and cut to its width.
std::string Field(const std::string& text, size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  return field;
}

// A record whose every byte differs from its neighbours, high ones included.
std::string Record(size_t length) {
  std::string bytes;
  for (size_t i = 0; i < length; ++i) bytes += static_cast<char>((i * 7 + 3) % 256);
  return bytes;
}

TEST(NameCopy, BinarySourcesAreCopiedAsBytesWithTheirNameFields) {
  const std::string alias = "sir lancelot of the round table";
  std::string pcboard = Record(128), users = Record(285), shortPcboard = Record(60);
  std::string pcboardCopy = pcboard, usersCopy = users, shortPadded = shortPcboard + std::string(49, '\0');
  pcboardCopy.replace(25, 15, Field("sir", 15)).replace(84, 25, Field(alias, 25));
  usersCopy.replace(40, 26, Field(alias, 26));
  std::string shortCopy = shortPadded;
  shortCopy.replace(25, 15, Field("sir", 15)).replace(84, 25, Field(alias, 25));
  struct Case {
    const char* path;
    std::string source, copy, unnamed;
  } cases[] = {
      {"C:\\PCB\\PCBOARD.SYS", pcboard, pcboardCopy, pcboard},
      {"users.sys", users, usersCopy, users},
      {"PCBOARD.SYS", shortPcboard, shortCopy, shortPadded},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CopyForNextDoor(c.path, c.source, alias), c.copy) << c.path;
    EXPECT_EQ(CopyForNextDoor(c.path, c.source, ""), c.unnamed) << c.path << " with no alias";
  }
}

std::string Times(size_t count, const std::string& text) {
  std::string all;
  while (count-- > 0) all += text;
  return all;
}

// Empty lines up to the name line, ended like the first line, so that the
// next door finds the name where it looks.
TEST(NameCopy, AShortSourceGetsEmptyLinesUpToTheNameLine) {
  struct Case {
    const char* name;
    std::string source, before, after;
  } cases[] = {
      {"empty", "", Times(9, "\r\n"), "\r\n"},
      {"ended like the first line", "one\nTWO\r\nthree", "one\nTWO\r\nthree\n" + Times(6, "\n"), "\n"},
      {"no line end at all", "one", "one" + Times(9, "\r\n"), "\r\n"},
      {"an LF after a lone CR stays an empty line", "one\ntwo\r", "one\ntwo\r\r\n" + Times(6, "\n"), "\n"},
      {"before a Ctrl-Z", "one\r\n\x1a\xfe", "one" + Times(9, "\r\n"), "\r\n\x1a\xfe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CopyForNextDoor("DOOR.SYS", c.source, "the blade"), c.before + "the blade" + c.after) << c.name;
    EXPECT_EQ(CopyForNextDoor("DOOR.SYS", c.source, ""), c.before + c.after) << c.name << " with no alias";
  }
}

}  // namespace
