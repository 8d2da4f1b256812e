// The watch: inactivity, the time limit, carrier loss and the port refresh.
#include "display/display.h"
#include "tests/fake/session_fixture.h"

using namespace portal;

namespace {

// Drives the checks that can end a call or reopen its port, against a fake clock and line. Prepare
// sets up a remote call with a limit of 300 idle seconds and arms the carrier event; the tests
// then move the last key time or the clock and call CheckTime, or raise the event and call
// CarrierSafePoint. Ends reports whether the door ended inside the call, and Fake keeps what was
// sent, paused, opened and closed. Those counts add up within a test, so loops that compare them
// call Restart first.
class Watch : public SessionTest {
 protected:
  void Prepare() override {
    SessionRecord& s = CallerSession;
    s.AnsiMode = false;
    s.FossilMode = true;
    s.ConnectSpeed = "2400";
    s.BbsName = "Test BBS";
    s.IdleLimit = 300;
    s.MinutesLeft = 60;
    s.DropType = 9;  // nothing to write back
    ArmCarrierEvent(true);
  }

  static void IdleFor(int32_t seconds) { CallerSession.LastKeyTime = SecondsNow() - seconds; }

  static bool Refreshed() { return Fake.closes == 1 && Fake.opens == 2 && Fake.pausedSeconds == 2; }
};

TEST_F(Watch, PortRefreshWindows) {
  const struct {
    int32_t idle;
    bool refresh;
  } cases[] = {{0, false}, {49, false}, {50, true}, {52, true}, {55, true}, {56, false},
               {109, false}, {110, true}, {115, true}, {116, false}};
  for (const auto& c : cases) {
    // A fresh start for each case, as Refreshed wants exactly one close and two opens, the first
    // of them from the set-up. The cases put the windows at 50 to 55 and 110 to 115 seconds, both
    // ends included.
    Restart();
    IdleFor(c.idle);
    CheckTime(CallerSession.LastKeyTime);
    EXPECT_EQ(Refreshed(), c.refresh) << c.idle;
    EXPECT_TRUE(Fake.opened) << "the line is up again";
    EXPECT_EQ(CallerSession.LocalOnly, 0);
  }
}

TEST_F(Watch, ALocalCallIsNeverRefreshed) {
  SessionRecord& s = CallerSession;
  s.LocalOnly = true;
  s.ConnectSpeed = "LOCAL";
  for (int32_t idle : {50, 55, 110, 115}) {
    IdleFor(idle);
    CheckTime(s.LastKeyTime);
  }
  EXPECT_EQ(Fake.closes, 0);
}

TEST_F(Watch, TheFirstCheckSetsTheLastKeyTime) {
  Fake.SetTime(10, 0, 0);
  // 0 means that no key time is set yet. The check stores the present time, 10 x 3600 = 36000,
  // instead of taking those seconds as idle time far over the limit.
  CallerSession.LastKeyTime = 0;
  CheckTime(CallerSession.LastKeyTime);
  EXPECT_EQ(CallerSession.LastKeyTime, 36000);
}

TEST_F(Watch, IdleLimitExactlyGoesOnOneSecondMoreEnds) {
  IdleFor(300);
  CheckTime(CallerSession.LastKeyTime);
  // Throws away earlier output, so that position 4 below counts from the timeout's own text: two
  // line breaks of two bytes each.
  Fake.TakeSent();
  IdleFor(301);
  EXPECT_TRUE(Ends([] { CheckTime(CallerSession.LastKeyTime); }));
  std::string sent = Fake.TakeSent();
  EXPECT_EQ(sent.find("Keyboard timeout after 5.0 minutes . . .\a\r\n"), 4u) << "after two line breaks";
  EXPECT_NE(sent.find("Thank you for using Handle Switch"), std::string::npos) << "with the goodbye";
  EXPECT_EQ(Fake.pausedSeconds, 3);
}

TEST_F(Watch, ALimitBelowAMinuteIsFiveMinutes) {
  // The 200 idle seconds are over the 30 set here but under the 300 that replace it, so the door
  // must go on.
  CallerSession.IdleLimit = 30;
  IdleFor(200);
  CheckTime(CallerSession.LastKeyTime);
  EXPECT_EQ(CallerSession.IdleLimit, 300);
}

TEST_F(Watch, MinutesAndFractionOfTheLimit) {
  CallerSession.IdleLimit = 90;
  IdleFor(91);
  EXPECT_TRUE(Ends([] { CheckTime(CallerSession.LastKeyTime); }));
  EXPECT_NE(Fake.TakeSent().find("Keyboard timeout after 1.50 minutes . . ."), std::string::npos);
}

TEST_F(Watch, TimeExpiresAtOneMinute) {
  CallerSession.MinutesLeft = 2;
  CheckTime(CallerSession.LastKeyTime);
  for (int16_t left : {1, 0}) {
    Restart();
    CallerSession.MinutesLeft = left;
    EXPECT_TRUE(Ends([] { CheckTime(CallerSession.LastKeyTime); }));
    std::string sent = Fake.TakeSent();
    // Position 2 is one line break, where the inactivity message has two.
    EXPECT_EQ(sent.find("Sorry, but your time has expired!\a\r\n"), 2u) << left;
    EXPECT_NE(sent.find("Thank you for using"), std::string::npos);
    EXPECT_EQ(Fake.pausedSeconds, 0) << "at once";
  }
}

TEST_F(Watch, IdleTimeCountsOnAcrossMidnight) {
  SessionRecord& s = CallerSession;
  s.IdleLimit = 60;
  Fake.SetTime(23, 59, 50);
  s.LastKeyTime = SecondsNow();
  Fake.SetTime(0, 0, 10);
  CheckTime(s.LastKeyTime);  // 20 seconds: goes on
  Fake.SetTime(23, 59, 20);
  s.LastKeyTime = SecondsNow();
  // From 23:59:20 to 0:00:10 is 10 - 83960 + 86400 - 2400 = 50 seconds: inside the first refresh
  // window, and still under the limit of 60.
  Fake.SetTime(0, 0, 10);
  CheckTime(s.LastKeyTime);
  EXPECT_TRUE(Refreshed()) << "50 seconds idle across midnight";
  Fake.SetTime(23, 59, 0);
  s.LastKeyTime = SecondsNow();
  Fake.SetTime(0, 0, 10);
  EXPECT_TRUE(Ends([] { CheckTime(CallerSession.LastKeyTime); })) << "70 seconds";
}

// A write that waits for a caller who reads nothing asks the watch, which
// holds the same inactivity and time limits and sends nothing itself.
TEST_F(Watch, TheLineAsksWhetherTheCallIsOverWhileAWriteWaits) {
  // Noon is 43200. The limit itself is not over, one second more is, and a limit of 30 counts as
  // 300. Across midnight, 86340 to 190 is 60 + 190 = 250 seconds, and to 250 it is 310. Of 30
  // minutes, 28 spent leave 2 and the call goes on; 29 leave 1 and it is over.
  const struct {
    int32_t lastKey, now;  // seconds since midnight
    int16_t idleLimit, minutesInDoor;
    bool over;
  } cases[] = {
      {43200, 43500, 300, 0, false},  {43200, 43501, 300, 0, true},  {43200, 43291, 90, 0, true},
      {43200, 43400, 30, 0, false},   {43200, 43501, 30, 0, true},   {86340, 190, 300, 0, false},
      {86340, 250, 300, 0, true},     {43200, 43210, 300, 28, false}, {43200, 43210, 300, 29, true},
  };
  for (const auto& c : cases) {
    Restart();
    SessionRecord& s = CallerSession;
    ASSERT_NE(Fake.outputWatch, nullptr) << "installed with the carrier event";
    Fake.seconds = c.now;
    s.StartMinutesLeft = 30;
    // Reckoned back from the fake clock, so Fake.seconds has to be set before this line.
    s.StartMinute = static_cast<int16_t>(DosMinuteOfDay() - c.minutesInDoor);
    s.IdleLimit = c.idleLimit;
    s.LastKeyTime = c.lastKey;
    EXPECT_EQ(Fake.outputWatch(), c.over) << c.lastKey << " " << c.now << " " << c.minutesInDoor;
    EXPECT_EQ(Fake.sent, "");
    EXPECT_EQ(Fake.pausedSeconds, 0);
    EXPECT_FALSE(Fake.eventRaised) << "the line gives up, not the watch";
  }
}

TEST_F(Watch, NoCarrierAfterARefreshIsCarrierLoss) {
  Fake.carrier = false;
  IdleFor(50);
  EXPECT_TRUE(Ends([] { CheckTime(CallerSession.LastKeyTime); }));
  EXPECT_EQ(LocalText(10, 20, 33), "Carrier lost ... Loading Test BBS");
  EXPECT_EQ(ConCell(10, 20).attr, 12);
  // Column 37 is 20 plus the 17 characters up to "Loading", where the second colour begins.
  EXPECT_EQ(ConCell(10, 37).attr, 11);
}

TEST_F(Watch, NoFossilAnswerAtARefreshEnds) {
  IdleFor(110);
  Fake.usable = false;
  EXPECT_TRUE(Ends([] { CheckTime(CallerSession.LastKeyTime); }));
  // Two seconds belong to the refresh itself, the other five to the failure.
  EXPECT_EQ(Fake.pausedSeconds, 2 + 5);
  EXPECT_NE(Fake.sent.find("Fossil driver not initialized!"), std::string::npos);
}

TEST_F(Watch, CarrierLossWritesBackSilently) {
  SessionRecord& s = CallerSession;
  s.DropType = 3;
  s.DropPath = "DOOR.SYS";
  // The file starts out empty, so the COM1: found in it afterwards can only come from the
  // write-back.
  dir.Write("DOOR.SYS", "");
  s.ComPortText = "COM1:";
  CommRaiseEvent();
  EXPECT_TRUE(Ends([] { CarrierSafePoint(); }));
  EXPECT_EQ(Fake.sent.find("Thank you"), std::string::npos) << "no goodbye";
  EXPECT_EQ(dir.Read("DOOR.SYS").rfind("COM1:\r\n", 0), 0u) << "written back";
  EXPECT_FALSE(Fake.opened) << "the port is closed";
}

TEST_F(Watch, TheEventWaitsWhileDisarmed) {
  ArmCarrierEvent(false);
  CommRaiseEvent();
  // The event is kept, not lost: this safe point passes it by, and the one after arming ends the
  // door without a second raise.
  EXPECT_FALSE(Ends([] { CarrierSafePoint(); }));
  ArmCarrierEvent(true);
  EXPECT_TRUE(Ends([] { CarrierSafePoint(); }));
}

TEST_F(Watch, ASignalInALocalCallEndsTheDoorToo) {
  ArmCarrierEvent(false);
  // This is what differs from the test above: in a local call the raised event ends the door even
  // while disarmed.
  CallerSession.LocalOnly = true;
  CommRaiseEvent();
  EXPECT_TRUE(Ends([] { CarrierSafePoint(); }));
}

TEST_F(Watch, NoLocalScreenNoCarrierText) {
  CallerSession.LocalDisplay = false;
  CommRaiseEvent();
  EXPECT_TRUE(Ends([] { CarrierSafePoint(); }));
  EXPECT_EQ(LocalText(10, 20, 16), "                ");
}

// The status line (and the minute count with it) is refreshed once 30
// seconds have passed since it was last drawn, never sooner, however late
// the passes of the input loop come and also across midnight.
TEST_F(Watch, StatusRefreshAtLeastEveryThirtySecondsNeverMoreOften) {
  const struct {
    int hour, minute, second;
    int32_t step;  // seconds from one pass to the next
  } cases[] = {{11, 59, 58, 1}, {11, 59, 58, 7}, {11, 59, 58, 13}, {23, 59, 40, 1}, {23, 59, 40, 11}};
  for (const auto& c : cases) {
    Restart();
    SessionRecord& s = CallerSession;
    s.StartMinutesLeft = 60;
    Fake.SetTime(c.hour, c.minute, c.second);
    s.StartMinute = DosMinuteOfDay();
    StatusLine();
    std::vector<int32_t> drawn = {SecondsNow()};
    // A redraw is seen by the mark being gone, so it must be put back after each one.
    ConPutText(25, 1, "#", 0x70);  // a mark the next drawing overwrites
    int32_t elapsed = 0;
    Fake.onWait = [&] {
      if (LocalText(25, 1, 1) != "#") {
        // Adding 86399 modulo a day is one second back, and turns 0 into 86399 at midnight.
        drawn.push_back((Fake.seconds + 86399) % 86400);  // the pass before this wait
        ConPutText(25, 1, "#", 0x70);
      }
      // Moves the clock by one less than the step; the wait accounts for the remaining second.
      Fake.seconds = (Fake.seconds + c.step - 1) % 86400;
      s.LastKeyTime = SecondsNow();  // the caller is busy: no idle watch, no port refresh
      if ((elapsed += c.step) >= 200) Fake.Type("\r");
    };
    GetInput(0, 0, 3, 0, 0, "", 3, 0, 0, 0, 1);
    std::string at = std::to_string(c.hour) + ":" + std::to_string(c.minute) + " every " + std::to_string(c.step);
    // Keeps the loop below from passing on too few drawings: with a step of 13, at least 200 / 43
    // = 4 are needed.
    ASSERT_GE(drawn.size(), 200u / (30 + c.step)) << at;
    for (size_t i = 1; i < drawn.size(); ++i) {
      int32_t gap = (drawn[i] - drawn[i - 1] + 86400) % 86400;
      EXPECT_GE(gap, 30) << at << ", refresh " << i;
      // A refresh can come only on a pass, so it may be late by less than one step. With a step of
      // 7, the passes at 28 and 35 seconds give a gap of 35, under 37.
      EXPECT_LT(gap, 30 + c.step) << at << ", refresh " << i;
    }
  }
}

}  // namespace
