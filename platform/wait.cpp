// The input loop's sleep: until the caller or the local keyboard has input,
// or the next whole second of the clock begins, so no second is skipped.
#include <poll.h>
#include <time.h>

#include "platform/platform.h"

void WaitForInput() {
  ConFlush();
  if (CommInputBuffered() || CommEventRaised()) return;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int untilNextSecond = static_cast<int>(1000 - now.tv_nsec / 1000000) + 1;
  struct pollfd fds[2] = {{CommWaitFd(), POLLIN, 0}, {ConKeyFd(), POLLIN, 0}};
  poll(fds, 2, untilNextSecond);
}
