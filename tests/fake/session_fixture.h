// A fresh session on the scripted machine, as start-up leaves it for a caller
// with ANSI colour on an open line.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "portal/session.h"
#include "tests/fake/fake_platform.h"
#include "tests/temp_dir.h"

using namespace portal;

class SessionTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string oldCwd;

  void SetUp() override {
    char cwd[4096];
    oldCwd = getcwd(cwd, sizeof cwd);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    Restart();
  }

  // What a fixture adds to the fresh session.
  virtual void Prepare() {}

  // A fresh session again, within one test.
  void Restart() {
    ResetSession();
    Prepare();
  }

  void TearDown() override { ASSERT_EQ(chdir(oldCwd.c_str()), 0); }

  static void ResetSession() {
    Fake.Reset();
    ConReset();
    DosPathAsWritten("");  // no configuration read yet: an earlier test's drop-file line must not name paths
    ConSetRegion(1, 23);
    CallerSession = SessionRecord{};
    SessionRecord& s = CallerSession;
    s.CrLf = "\r\n";
    s.EscChar = "\x1b";
    s.SpaceChar = " ";
    s.AnsiMode = true;
    s.ColorMode = true;
    s.LocalDisplay = true;
    s.LocalOnly = false;
    s.CursorRow = s.CursorCol = 1;
    s.DoorName = "Handle Switch";
    s.DoorVersion = "1.2";
    s.NodeNumber = 1;
    s.CommPort = 1;
    int16_t answer = 0;
    CommOpen(1, answer, 3, true, "");
    ArmCarrierEvent(false);
    TrapLocation = 0;
  }

  // A call with an hour left from now and the usual five minutes of
  // inactivity, for the watch that every wait runs.
  static void WatchedFromNow() {
    SessionRecord& s = CallerSession;
    s.MinutesLeft = s.StartMinutesLeft = 60;
    s.StartMinute = DosMinuteOfDay();
    s.IdleLimit = 300;
  }

  // The screen text from a position, as the console model holds it.
  static std::string LocalText(int row, int col, int length) {
    std::string s;
    for (int c = col; c < col + length; ++c) s += static_cast<char>(ConCell(row, c).ch);
    return s;
  }
};

// Runs a step that ends the door and reports whether it did.
template <typename Step>
bool Ends(Step step) {
  try {
    step();
  } catch (const DoorEnded&) {
    return true;
  }
  return false;
}
