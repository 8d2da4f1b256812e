// One key at a time on the scripted machine: what the caller's bytes and the
// sysop's keys become, the waits for the rest of a key and for a time-out,
// and the watch that goes on meanwhile.
#include <vector>

#include "display/display.h"
#include "tests/fake/session_fixture.h"

namespace {

class Keys : public SessionTest {
 protected:
  void Prepare() override {
    CallerSession.AnsiMode = false;
    WatchedFromNow();
  }

  // Every key the typed bytes make, each taken as soon as it is there.
  static std::vector<std::string> KeysOf(const std::string& typed) {
    Fake.Type(typed);
    std::vector<std::string> keys;
    for (int i = 0; i < 100; ++i) {
      DoorKey key = GetKey(0);
      if (key.name == KeyName::kNone && Fake.incoming.empty() && CallerSession.CallerAhead.empty()) break;
      if (key.name != KeyName::kNone) keys.push_back(KeyLabel(key));
    }
    return keys;
  }
};

using Labels = std::vector<std::string>;

struct KeyCase {
  const char* name;
  std::string typed;
  Labels keys;
};

TEST_F(Keys, WhatTheCallersBytesMake) {
  const KeyCase cases[] = {
      {"letters and a digit", "aZ7", {"a", "Z", "7"}},
      {"arrows, CSI and SS3, with a modifier", "\x1b[A\x1bOB\x1b[1;5C\x1b[D", {"Up", "Down", "Right", "Left"}},
      {"Home and End, every way", "\x1b[H\x1b[1~\x1b[7~\x1bOH\x1b[F\x1b[4~\x1b[8~\x1b[K",
       {"Home", "Home", "Home", "Home", "End", "End", "End", "End"}},
      {"PgUp, PgDn, Insert, Delete", "\x1b[5~\x1b[V\x1b[6~\x1b[U\x1b[2~\x1b[@\x1b[3~\x1b[3;5~",
       {"PgUp", "PgUp", "PgDn", "PgDn", "Insert", "Insert", "Delete", "Delete"}},
      {"F1 to F4, three ways and modified", "\x1bOP\x1b[11~\x1b[[A\x1bOS\x1b[1;2Q", {"F1", "F1", "F1", "F4", "F2"}},
      {"F5 to F12", "\x1b[15~\x1b[[E\x1b[17~\x1b[21~\x1b[23~\x1b[24~", {"F5", "F5", "F6", "F10", "F11", "F12"}},
      {"Enter as CR, CR LF, LF", "\r\r\nx\n", {"Enter", "Enter", "x", "Enter"}},
      {"two CRs are two Enters", "\r\r", {"Enter", "Enter"}},
      {"Backspace as BS or DEL, Tab, a control key", "\b\x7f\t\x01", {"Backspace", "Backspace", "Tab", "Ctrl-A"}},
      {"Esc alone, twice, and before a letter", "\x1b\x1b\x1bx", {"Esc", "Esc", "Esc", "x"}},
      {"a lone Esc after the wait", "\x1b", {"Esc"}},
      {"unknown sequences are dropped", "\x1b[99~\x1b[Z\x1bOz" "a", {"a"}},
      {"a sequence cut short by a control byte", "\x1b[1\r", {"Enter"}},
      {"a sequence cut short by the wait", "\x1b[12", {}},
      {"a sequence too long for a key is dropped to its end", "\x1b[" + std::string(200, '1') + "mb", {"b"}},
      {"UTF-8 is a character whatever the caller's set", "\xc3\xa9\xe2\x82\xac", {"\xc3\xa9", "\xe2\x82\xac"}},
      {"any other high byte is CP437", "\x82\x84\xc3x\xc3", {"\xc3\xa9", "\xc3\xa4", "\xe2\x94\x9c", "x", "\xe2\x94\x9c"}},
      {"an asterisk is a key", "*", {"*"}},
  };
  for (bool utf8 : {false, true}) {
    for (const KeyCase& c : cases) {
      Restart();
      CallerSession.CallerUtf8 = utf8;
      EXPECT_EQ(KeysOf(c.typed), c.keys) << c.name << (utf8 ? " (UTF-8 caller)" : " (CP437 caller)");
    }
  }
}

TEST_F(Keys, TheRestOfAKeyIsWaitedForAMoment) {
  // The rest arrives while the door waits for it: one key, not Esc and "[A".
  Fake.Type("\x1b");
  Fake.onLineWait = [] { Fake.Type("[A"); };
  EXPECT_EQ(GetKey(0).name, KeyName::kUp);
  // Nothing comes: Esc, after the wait and not much more.
  Fake.onLineWait = nullptr;
  Fake.Type("\x1b");
  int64_t before = Fake.milliseconds;
  EXPECT_EQ(GetKey(0).name, KeyName::kEscape);
  EXPECT_GE(Fake.milliseconds - before, 200);
  EXPECT_LT(Fake.milliseconds - before, 400);
}

TEST_F(Keys, WaitsUpToItsTimeOutAndNoLonger) {
  int64_t before = Fake.milliseconds;
  EXPECT_EQ(GetKey(1500).name, KeyName::kNone);
  EXPECT_GE(Fake.milliseconds - before, 1500);
  EXPECT_LT(Fake.milliseconds - before, 1600);
}

TEST_F(Keys, WaitsForeverForAKeyThatComes) {
  int waits = 0;
  Fake.onWait = [&] {
    if (++waits == 5) Fake.Type("k");
  };
  DoorKey key = GetKey();
  EXPECT_EQ(key, (DoorKey{KeyName::kCharacter, U'k'}));
  EXPECT_EQ(waits, 5);
}

TEST_F(Keys, TheWatchEndsAnIdleCall) {
  CallerSession.IdleLimit = 60;
  EXPECT_TRUE(Ends([] { GetKey(); }));
  EXPECT_NE(Fake.TakeSent().find("Keyboard timeout after 1.0 minutes"), std::string::npos);
}

TEST_F(Keys, TheWatchEndsACallOutOfTime) {
  CallerSession.StartMinutesLeft = 3;
  EXPECT_TRUE(Ends([] {
    for (;;) GetKey(5000);
  }));
  EXPECT_NE(Fake.TakeSent().find("Sorry, but your time has expired!"), std::string::npos);
}

TEST_F(Keys, AHangUpEndsTheCall) {
  Fake.carrier = false;
  EXPECT_TRUE(Ends([] { GetKey(); }));
}

TEST_F(Keys, TheSysopTypesForTheCallerAndKeepsTheSysopsKeys) {
  Fake.Press("x");
  Fake.Press("\r");
  Fake.Press(ScanKey(0x48));  // Up: five minutes more for a remote caller, not a key
  EXPECT_EQ(GetKey(0), (DoorKey{KeyName::kCharacter, U'x'}));
  EXPECT_EQ(GetKey(0).name, KeyName::kEnter);
  EXPECT_EQ(GetKey(0).name, KeyName::kNone);
  EXPECT_EQ(CallerSession.TimeAdjust, -5);
}

TEST_F(Keys, OnALocalCallTheCursorKeysAreTheCallers) {
  CallerSession.LocalOnly = true;
  Fake.Press(ScanKey(0x48));
  Fake.Press(ScanKey(0x53));
  Fake.Press("\x82");  // the PC's é
  EXPECT_EQ(GetKey(0).name, KeyName::kUp);
  EXPECT_EQ(GetKey(0).name, KeyName::kDelete);
  EXPECT_EQ(GetKey(0), (DoorKey{KeyName::kCharacter, U'\u00e9'}));
  EXPECT_EQ(CallerSession.TimeAdjust, 0);
}

TEST_F(Keys, WhatAKeyReadPastGoesToTheNextLineInput) {
  Fake.Type("\x1bxyz\r");
  EXPECT_EQ(GetKey(0).name, KeyName::kEscape);
  GetInput(0, 0, 3, 0, 0, "", 3, 0, 0, 0, 1);
  EXPECT_EQ(CallerSession.InputLine, "xyz");
}

TEST_F(Keys, WhatItWroteGoesOutBeforeItLooks) {
  Show("Pick one: ");
  GetKey(0);
  EXPECT_EQ(Fake.TakeSent(), "Pick one: ");
}

TEST_F(Keys, AHotKeyPromptTakesOneOfItsKeysInAnyCase) {
  Fake.Type("zr");
  EXPECT_EQ(HotKeyPrompt("[A]dd [R]efresh [Q]uit: ", "ARQ"), U'R');
  EXPECT_EQ(Fake.TakeSent(), "[A]dd [R]efresh [Q]uit: \aR\r\n");
  Fake.Type("\r");
  EXPECT_EQ(HotKeyPrompt("? ", "ARQ", U'Q'), U'Q');
  Fake.Type("\r\xc3\xb6");  // Enter without a default rings; a UTF-8 ö is the set's Ö
  EXPECT_EQ(HotKeyPrompt("? ", "J\xc3\x96", 0), U'\u00d6');
  Fake.Type("\x1b");
  EXPECT_EQ(HotKeyPrompt("? ", "Y\x1b"), U'\x1b');
}

TEST_F(Keys, LabelsOfKeys) {
  EXPECT_EQ(KeyLabel({KeyName::kF12, 0}), "F12");
  EXPECT_EQ(KeyLabel({KeyName::kPageDown, 0}), "PgDn");
  EXPECT_EQ(KeyLabel({KeyName::kCharacter, U'\u00d6'}), "\xc3\x96");
  EXPECT_EQ(KeyLabel({KeyName::kCharacter, 3}), "Ctrl-C");
}

}  // namespace
