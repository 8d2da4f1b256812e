// Character sets: what a text from a file becomes for a CP437 or a UTF-8
// caller and for the local screen, and how names compare across sets.
#include <gtest/gtest.h>

#include "portal/session.h"

using namespace portal;

namespace {

class Charset : public ::testing::Test {
 protected:
  void SetUp() override { CallerSession = SessionRecord{}; }
};

TEST_F(Charset, ValidUtf8) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"Zo\xc3\xab", true},
      {"\xe2\x94\x80\xf0\x9f\x98\x80", true},
      {"Zo\x89", false},              // CP437
      {"\xc3", false},                // cut short
      {"\xc0\xaf", false},            // overlong
      {"\xe0\x80\xaf", false},        // overlong
      {"\xed\xa0\x80", false},        // a surrogate
      {"\xf4\x90\x80\x80", false},    // past U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"\xa9", false},                // a continuation alone
  };
  for (const auto& c : cases) EXPECT_EQ(ValidUtf8(c.text), c.valid) << c.text;
}

// A file's text goes to the caller in the caller's set and to the local
// screen in CP437; what CP437 cannot show becomes "?".
TEST_F(Charset, FileTextForEachCallerAndTheLocalScreen) {
  const struct {
    const char* name;
    std::string file, cp437Caller, utf8Caller, local;
  } cases[] = {
      {"ASCII", "JOHN - BLADE", "JOHN - BLADE", "JOHN - BLADE", "JOHN - BLADE"},
      {"a CP437 line", "ZO\x89", "ZO\x89", "ZO\xc3\xab", "ZO\x89"},
      {"a UTF-8 line", "ZO\xc3\xab", "ZO\x89", "ZO\xc3\xab", "ZO\x89"},
      {"UTF-8 that CP437 lacks", "\xc5\x91\xe2\x82\xac", "??", "\xc5\x91\xe2\x82\xac", "??"},
      {"CP437 box and Greek", "\xc4\xe0", "\xc4\xe0", "\xe2\x94\x80\xce\xb1", "\xc4\xe0"},
      {"control characters are text, not pictures", "a\x1b[0mb\x01", "a\x1b[0mb\x01", "a\x1b[0mb\x01",
       "a\x1b[0mb\x01"},
  };
  for (const auto& c : cases) {
    CallerSession.CallerUtf8 = false;
    EXPECT_EQ(CallerFromFile(c.file), c.cp437Caller) << c.name;
    CallerSession.CallerUtf8 = true;
    EXPECT_EQ(CallerFromFile(c.file), c.utf8Caller) << c.name;
    EXPECT_EQ(LocalFromFile(c.file), c.local) << c.name;
    EXPECT_EQ(LocalFromCaller(CallerFromFile(c.file)), c.local) << c.name;
  }
}

TEST_F(Charset, EveryCp437CharacterGoesToUtf8AndBack) {
  std::string all;
  for (int b = 0x80; b <= 0xFF; ++b) all += static_cast<char>(b);
  std::string utf8 = Cp437ToUtf8(all);
  EXPECT_TRUE(ValidUtf8(utf8));
  EXPECT_EQ(Utf8ToCp437(utf8), all);
}

TEST_F(Charset, CharactersAreCountedInTheCallersSet) {
  CallerSession.CallerUtf8 = false;
  EXPECT_EQ(CallerChars("Zo\xc3\xab"), 4u);
  EXPECT_EQ(CallerCharStart("Zo\xc3\xab", 3), 3u);
  CallerSession.CallerUtf8 = true;
  EXPECT_EQ(CallerChars("Zo\xc3\xab!"), 4u);
  EXPECT_EQ(CallerCharStart("Zo\xc3\xab!", 2), 2u);
  EXPECT_EQ(CallerCharStart("Zo\xc3\xab!", 3), 4u);
  EXPECT_EQ(CallerCharStart("Zo\xc3\xab!", 9), 5u) << "past the end: the end";
}

// Names compare as characters whatever set each side is in, without regard
// to the case of ASCII and of the Latin letters CP437 has.
TEST_F(Charset, NamesCompareAcrossSetsAndCases) {
  EXPECT_EQ(Folded(CodePoints("ZO\xc3\x8b")), Folded(CodePoints("zo\x89")));  // ZOË in UTF-8, zoë in CP437
  EXPECT_EQ(Folded(CodePoints("\x90\x80\x8e\x99")), Folded(CodePoints("\x82\x87\x84\x94")));  // ÉÇÄÖ and éçäö
  EXPECT_NE(Folded(CodePoints("x")), Folded(CodePoints("\xd7")));
  CallerSession.CallerUtf8 = true;
  EXPECT_EQ(CallerCodePoints("Zo\xc3\xab"), CodePoints("Zo\x89"));
  CallerSession.CallerUtf8 = false;
  EXPECT_EQ(CallerCodePoints("\xc3\xab"), CodePoints("\xe2\x94\x9c\xc2\xbd")) << "two CP437 characters";
}

TEST_F(Charset, ALineBeginsWithAName) {
  std::u32string name = Folded(CodePoints("john smith - zo\x89"));
  EXPECT_TRUE(BeginsFolded("JOHN SMITH - ZO\xc3\x8b!", name)) << "a UTF-8 line";
  EXPECT_TRUE(BeginsFolded("John Smith - Zo\x89", name)) << "a CP437 line";
  EXPECT_FALSE(BeginsFolded("JOHN SMITH - ZO", name)) << "too short";
  EXPECT_FALSE(BeginsFolded("JOHN SMITH - ZOE", name));
  EXPECT_TRUE(BeginsFolded("anything", U""));
}

TEST_F(Charset, EncodingForTheCopy) {
  std::string out;
  EXPECT_TRUE(EncodeCp437(CodePoints("Zo\xc3\xab"), out));
  EXPECT_EQ(out, "Zo\x89");
  EXPECT_FALSE(EncodeCp437(CodePoints("\xc5\x91"), out)) << "CP437 has no o with a double acute";
  EXPECT_EQ(EncodeUtf8(CodePoints("Zo\x89")), "Zo\xc3\xab");
}

}  // namespace
