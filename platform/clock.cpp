// The clock as the framework reads it: local date and time of day, and pauses.
#include <poll.h>
#include <time.h>

#include "platform/platform.h"

namespace portal {

namespace {

// The local time of the second the clock is in: its conversion costs more
// than the rest of a pass of the input loop, which asks several times.
struct LocalSecond {
  bool known = false;
  time_t second;
  struct tm local;
  int32_t ofDay;  // seconds since midnight
};

LocalSecond localSecond;  // at namespace scope: no guard asked at every read

const LocalSecond& LocalNow() {
  LocalSecond& now = localSecond;
  time_t second = time(nullptr);
  if (!now.known || second != now.second) {
    localtime_r(&second, &now.local);
    now.second = second;
    now.ofDay = now.local.tm_hour * 3600 + now.local.tm_min * 60 + now.local.tm_sec;
    now.known = true;
  }
  return now;
}

double MonotonicSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Two digits, or four: formatted by hand, so that no printf machinery is loaded for it.
std::string Digits(int value, int count) {
  std::string digits(static_cast<size_t>(count), '0');
  for (int i = count - 1; i >= 0 && value > 0; --i, value /= 10) digits[static_cast<size_t>(i)] = char('0' + value % 10);
  return digits;
}

}  // namespace

std::string DosDate() {
  const struct tm& t = LocalNow().local;
  return Digits(t.tm_mon + 1, 2) + "-" + Digits(t.tm_mday, 2) + "-" + Digits(t.tm_year + 1900, 4);
}

std::string DosTime() {
  const struct tm& t = LocalNow().local;
  return Digits(t.tm_hour, 2) + ":" + Digits(t.tm_min, 2) + ":" + Digits(t.tm_sec, 2);
}

int16_t DosMinuteOfDay() { return static_cast<int16_t>(LocalNow().ofDay / 60); }

int32_t SecondsNow() { return LocalNow().ofDay; }

void DosPause(int seconds, bool keyCutsShort) {
  CommFlush();
  double end = MonotonicSeconds() + seconds;
  for (;;) {
    ConFlush();
    struct pollfd fds[5] = {{CommEventFd(), POLLIN, 0}, {keyCutsShort ? ConKeyFd() : -1, ConWaitEvents(), 0}};
    int n = 2 + MonPollFds(fds + 2);
    if (CommEventRaised()) return;
    double left = end - MonotonicSeconds();
    if (left <= 0) return;
    poll(fds, static_cast<nfds_t>(n), static_cast<int>(left * 1000) + 1);
    if (fds[0].revents) CommTakeEvent();
    for (int i = 2; i < n; ++i)
      if (fds[i].revents) {
        MonService();
        break;
      }
    if (keyCutsShort && !ConReadKey().empty()) return;
  }
}

}  // namespace portal
