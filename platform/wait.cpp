// The input loop's sleep: until the caller or the local keyboard has input,
// or the clock second the framework names begins, whichever comes first.
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <climits>

#include "platform/platform.h"

namespace portal {

namespace {

// Polls what a wait watches (the event, the caller's line when it counts,
// the local keyboard and the monitor) for at most ms milliseconds.
void Sleep(int64_t ms, bool forInput) {
  struct pollfd fds[6] = {{CommEventFd(), POLLIN, 0},
                          {forInput ? CommWaitFd() : -1, POLLIN, 0},
                          {forInput ? ConKeyFd() : -1, ConWaitEvents(), 0}};
  int n = 3 + MonPollFds(fds + 3);
  if ((forInput && CommInputBuffered()) || CommEventRaised() || ms <= 0) return;
  poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::clamp<int64_t>(ms, 0, INT_MAX)));
  if (fds[0].revents) CommTakeEvent();
  for (int i = 3; i < n; ++i)
    if (fds[i].revents) return MonService();
}

}  // namespace

void WaitForInput(int32_t seconds) {
  CommFlush();
  ConFlush();
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  Sleep(seconds <= 0 ? 0 : static_cast<int64_t>(seconds) * 1000 - now.tv_nsec / 1000000 + 1, true);
}

void WaitForKeys(int32_t ms) {
  CommFlush();
  ConFlush();
  Sleep(ms, true);
}

void WaitMilliseconds(int32_t ms) {
  CommFlush();
  ConFlush();
  Sleep(ms, false);
}

int64_t DosMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void WaitForLine(int32_t ms) {
  CommFlush();
  struct pollfd fds[2] = {{CommEventFd(), POLLIN, 0}, {CommWaitFd(), POLLIN, 0}};
  if (CommInputBuffered() || CommEventRaised() || ms <= 0) return;
  poll(fds, 2, ms);
  if (fds[0].revents) CommTakeEvent();
}

}  // namespace portal
