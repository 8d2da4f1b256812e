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
      {"game.cfg", 12, "the blade", {{10, "JOHN SMITH"}}, {{10, "the blade"}}},
  };
  for (const Case& c : cases) {
    std::string source = TextFile(c.count, c.source);
    std::string why = "unchanged";
    EXPECT_EQ(CopyForNextDoor(c.path, source, c.alias, &why), TextFile(c.count, c.copy)) << c.path;
    EXPECT_EQ(why, "") << c.path;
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
  std::string pcboardCopy = pcboard, usersCopy = users;
  pcboardCopy.replace(25, 15, Field("sir", 15)).replace(84, 25, Field(alias, 25));
  usersCopy.replace(40, 26, Field(alias, 26));
  // The record grows to hold the name fields: NULs up to them, the name blank-padded as the format pads.
  std::string shortCopy = shortPcboard + std::string(49, '\0');
  shortCopy.replace(25, 15, Field("sir", 15)).replace(84, 25, Field(alias, 25));
  struct Case {
    const char* path;
    std::string source, copy;
  } cases[] = {
      {"C:\\PCB\\PCBOARD.SYS", pcboard, pcboardCopy},
      {"users.sys", users, usersCopy},
      {"PCBOARD.SYS", shortPcboard, shortCopy},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CopyForNextDoor(c.path, c.source, alias), c.copy) << c.path;
    EXPECT_EQ(CopyForNextDoor(c.path, c.source, ""), c.source) << c.path << " with no alias";
  }
}

// A NUL in the source's field makes the name NUL-padded, so that a reader of
// C strings finds its end; blanks pad it otherwise.
TEST(NameCopy, ABinaryNameIsPaddedAsTheSourcePadsTheField) {
  const std::string nuls(26, '\0');
  struct Case {
    const char* name;
    const char* path;
    size_t length, offset, width;
    std::string field;  // the source's bytes there
    const char* alias;
    std::string copy;   // the copy's bytes there
  } cases[] = {
      {"NUL-padded full name", "PCBOARD.SYS", 128, 84, 25, "JOHN SMITH" + nuls.substr(0, 15), "the blade",
       "the blade" + nuls.substr(0, 16)},
      {"NUL-padded first name", "PCBOARD.SYS", 128, 25, 15, "JOHN" + nuls.substr(0, 11), "the blade",
       "the" + nuls.substr(0, 12)},
      {"NUL-padded USERS.SYS name", "USERS.SYS", 285, 40, 26, "JOHN SMITH" + nuls.substr(0, 16), "night owl",
       "night owl" + nuls.substr(0, 17)},
      {"a C string with bytes after its end", "USERS.SYS", 285, 40, 26, std::string("JOHN SMITH\0junk", 15) +
       std::string(11, 'x'), "raven", "raven" + nuls.substr(0, 21)},
      {"blank-padded full name", "PCBOARD.SYS", 128, 84, 25, Field("JOHN SMITH", 25), "the blade",
       Field("the blade", 25)},
      {"blank-padded USERS.SYS name", "USERS.SYS", 285, 40, 26, Field("JOHN SMITH", 26), "the blade",
       Field("the blade", 26)},
      {"a name as long as the field has no room for padding", "USERS.SYS", 285, 40, 26,
       "JOHN SMITH" + nuls.substr(0, 16), "abcdefghijklmnopqrstuvwxyz and more", "abcdefghijklmnopqrstuvwxyz"},
      {"a field that reads as the name keeps its bytes", "PCBOARD.SYS", 128, 25, 15,
       std::string("the \0 \0 \0 \0    ", 15), "the blade", std::string("the \0 \0 \0 \0    ", 15)},
      {"a short record's NUL in the part it holds", "USERS.SYS", 50, 40, 26,
       std::string("JOHN\0\0\0\0\0\0", 10), "the blade", "the blade" + nuls.substr(0, 17)},
      {"a short record holding no NUL of the field", "USERS.SYS", 50, 40, 26, "JOHN SMITH", "the blade",
       Field("the blade", 26)},
  };
  for (const Case& c : cases) {
    std::string source = Record(c.length).replace(c.offset, c.field.size(), c.field);
    std::string copy = CopyForNextDoor(c.path, source, c.alias);
    ASSERT_GE(copy.size(), c.offset + c.width) << c.name;
    EXPECT_EQ(copy.substr(c.offset, c.width), c.copy) << c.name;
    EXPECT_EQ(CopyForNextDoor(c.path, source, ""), source) << c.name << " with no alias";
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
  }
}

// Without a valid alias there is nothing to put in: the copy is the source
// as it is, whatever its kind and however short or odd.
TEST(NameCopy, WithoutAnAliasTheCopyIsTheSourceByteForByte) {
  const char* const paths[] = {"DOOR.SYS",     "DOOR32.SYS", "DORINFO1.DEF", "CALLINFO.BBS", "SFDOORS.DAT",
                               "USERINFO.DAT", "TRIBBS.SYS", "CHAIN.TXT",    "GTUSER.BBS",   "game.cfg",
                               "PCBOARD.SYS",  "USERS.SYS"};
  const std::string sources[] = {
      "COM1:\r\n2400\r\n8\r\n1\r\n19200\r\n",          // five lines, short of every name line but one
      "COM1:\n2400\nJOHN SMITH\n",                       // LF only
      "one\r\ntwo\x1a\xfe after the end\r\n",                // a Ctrl-Z tail
      "one\ntwo\r\r\nthree",                               // mixed, an empty line after a lone CR, unended
      Record(60),                                         // a binary file shorter than its record
      "",
  };
  for (const char* path : paths) {
    for (const std::string& source : sources) {
      std::string why = "unchanged";
      EXPECT_EQ(CopyForNextDoor(path, source, "", &why), source) << path << ", " << source.size() << " bytes";
      EXPECT_EQ(why, "") << path;
    }
  }
}

// GTUSER.BBS keeps the name in words 2 and 3 of its one line of words: the
// alias's first word and the rest, ";" for a last name it has not. Only
// those bytes change.
TEST(NameCopy, GtUserBbsTakesTheAliasInItsNameWords) {
  const std::string tail = " x 19200,2400 ANSI 12/20/26 60 45 11:45";
  const std::string line = "A JOHN SMITH" + tail, after = "\r\nsecond line\r\n\x1a\xfe";
  const std::string keeps = "; the copy keeps the log-on name";
  const std::string noWords = "the first line does not hold the name words (words 2 and 3) of GTUSER.BBS" + keeps;
  struct Case {
    const char* name;
    std::string source;
    const char* alias;
    std::string copy, why;
  } cases[] = {
      {"two words", line + after, "the blade", "A the blade" + tail + after, ""},
      {"one word has no last name", line + after, "raven", "A raven ;" + tail + after, ""},
      {"blanks around the alias's words", line + after, "  the   blade ", "A the blade" + tail + after, ""},
      {"three words do not fit", line + after, "the dark knight", line + after,
       "the alias the dark knight does not fit the two name words of GTUSER.BBS" + keeps},
      {"a source without a last name", "A JOHN ;" + tail + after, "the blade", "A the blade" + tail + after, ""},
      {"blanks before and after the line's words", "  A JOHN SMITH" + tail + "  \n", "the blade",
       "  A the blade" + tail + "  \n", ""},
      {"an empty word keeps its place", "A  SMITH" + tail, "the blade", "A the blade" + tail, ""},
      {"three words alone", "A JOHN SMITH", "the blade", "A the blade", ""},
      {"two words alone", "A JOHN  \r\nSMITH x\r\n", "the blade", "A JOHN  \r\nSMITH x\r\n", noWords},
      {"an empty first line", "\r\n" + line + after, "the blade", "\r\n" + line + after, noWords},
      {"an empty file", "", "the blade", "", noWords},
      {"the line before a Ctrl-Z", "A JOHN\x1a SMITH x", "the blade", "A JOHN\x1a SMITH x", noWords},
  };
  for (const Case& c : cases) {
    for (const char* path : {"GTUSER.BBS", "node1/gtuser.bbs"}) {
      std::string why = "unchanged";
      EXPECT_EQ(CopyForNextDoor(path, c.source, c.alias, &why), c.copy) << c.name << ", " << path;
      EXPECT_EQ(why, c.why) << c.name;
    }
  }
}

}  // namespace
