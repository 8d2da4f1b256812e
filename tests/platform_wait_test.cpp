// The input loop's sleep: it wakes for the caller, at the next whole second,
// and at once when the door is asked to end.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "platform/platform.h"

using namespace portal;

namespace {

// No test of this binary listens for a sysop's monitor: it would do so in
// the folder the tests run in, and wake at another test's look at it.
const bool kNoMonitor = [] { return setenv("PORTAL_MONITOR", "off", 1) == 0; }();

struct timespec Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts;
}

// Starts a test just after a second begins, so "the same second" means "woke early".
void StartOfASecond() {
  while (Now().tv_nsec > 50000000) usleep(5000);
}

class Wait : public ::testing::Test {
 protected:
  int sv[2] = {-1, -1};
  void SetUp() override {
    char* argv[] = {const_cast<char*>("test"), nullptr};
    PlatformStart(1, argv);
    CommResetEvent();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    setenv("PORTAL_LINE_FD", std::to_string(sv[0]).c_str(), 1);
    int16_t answer = 0;
    CommOpen(1, answer, 3, true, "");
  }
  void TearDown() override {
    CommClose();
    CommResetEvent();
    unsetenv("PORTAL_LINE_FD");
    close(sv[0]);
    close(sv[1]);
  }
};

TEST_F(Wait, WakesWhenTheCallerTypes) {
  StartOfASecond();
  time_t second = Now().tv_sec;
  std::thread caller([&] {
    usleep(100000);
    ASSERT_EQ(write(sv[1], "x", 1), 1);
  });
  WaitForInput(1);
  caller.join();
  EXPECT_EQ(Now().tv_sec, second);
  EXPECT_EQ(CommReadChar(), 'x');
}

TEST_F(Wait, WakesAtTheNextWholeSecondWhenIdle) {
  for (int i = 0; i < 3; ++i) {
    time_t second = Now().tv_sec;
    WaitForInput(1);
    EXPECT_EQ(Now().tv_sec, second + 1) << "one second on, never two";
  }
}

TEST_F(Wait, SleepsToTheStartOfTheSecondItIsGiven) {
  StartOfASecond();
  time_t second = Now().tv_sec;
  WaitForInput(2);
  EXPECT_EQ(Now().tv_sec, second + 2);
  WaitForInput(0);
  EXPECT_EQ(Now().tv_sec, second + 2) << "nothing to wait for";
}

TEST_F(Wait, WakesAtOnceWhenTheDoorIsAskedToEnd) {
  StartOfASecond();
  time_t second = Now().tv_sec;
  raise(SIGTERM);
  WaitForInput(1);
  EXPECT_EQ(Now().tv_sec, second);
  DosPause(3, false);
  EXPECT_EQ(Now().tv_sec, second) << "a pause ends too";
}

}  // namespace
