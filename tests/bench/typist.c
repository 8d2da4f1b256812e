/* The bench's caller side in C, so that the keys go out on time and the
   timing costs the doors nothing a Python loop would add.

   typist farm FDS PERIOD_US SECONDS SAMPLE_EVERY ECHO_A ECHO_BS
     Every caller (FDS: comma-separated descriptors of the callers' sockets)
     types a key every PERIOD_US, a letter then a backspace in turn, in a
     round-robin staggered evenly over the period; a key's echo is ECHO_A or
     ECHO_BS bytes. Echo times are taken on every SAMPLE_EVERY-th caller.
   typist echo FD KEYS ECHO_A ECHO_BS
     One caller types KEYS keys, each after the whole echo of the one before.

   Prints "keys K echoes E p50 X p99 Y late_p99 Z driver_cpu C seconds S"
   (times in ms, driver CPU in per cent of one core). */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

static int64_t now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static int by_value(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return x < y ? -1 : x > y;
}

static double percentile(double *sorted, size_t n, double fraction) {
  if (n == 0) return 0;
  size_t at = (size_t)((double)n * fraction);
  return sorted[at == 0 ? 0 : at - 1];
}

static double median(double *sorted, size_t n) {
  if (n == 0) return 0;
  return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

static double own_cpu_seconds(void) {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return (double)u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

static void report(double *times, size_t echoes, size_t keys, double *late, size_t lates, double seconds,
                   double cpu) {
  qsort(times, echoes, sizeof *times, by_value);
  qsort(late, lates, sizeof *late, by_value);
  printf("keys %zu echoes %zu p50 %.4f p99 %.4f late_p99 %.4f driver_cpu %.2f seconds %.3f\n", keys, echoes,
         median(times, echoes), percentile(times, echoes, 0.99), percentile(late, lates, 0.99),
         cpu / seconds * 100, seconds);
}

static int echo_mode(int fd, size_t keys, int echo_a, int echo_bs) {
  double *times = calloc(keys, sizeof *times);
  char buf[256];
  double cpu = own_cpu_seconds();
  int64_t begun = now_ns();
  for (size_t i = 0; i < keys; ++i) {
    char key = i % 2 ? '\b' : 'a';
    int owed = i % 2 ? echo_bs : echo_a;
    int64_t sent = now_ns();
    if (send(fd, &key, 1, 0) != 1) return 1;
    while (owed > 0) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return 1;
      owed -= (int)n;
    }
    times[i] = (double)(now_ns() - sent) / 1e6;
  }
  double seconds = (double)(now_ns() - begun) / 1e9;
  report(times, keys, keys, NULL, 0, seconds, own_cpu_seconds() - cpu);
  return 0;
}

static int farm_mode(char *fd_list, long period_us, double seconds, int sample_every, int echo_a, int echo_bs) {
  int fds[4096];
  size_t count = 0;
  for (char *t = strtok(fd_list, ","); t && count < 4096; t = strtok(NULL, ",")) fds[count++] = atoi(t);
  if (count == 0) return 2;
  int poller = epoll_create1(0), timer = timerfd_create(CLOCK_MONOTONIC, 0);
  struct epoll_event ev = {.events = EPOLLIN, .data.u64 = count};
  epoll_ctl(poller, EPOLL_CTL_ADD, timer, &ev);
  for (size_t i = 0; i < count; ++i) {
    ev.data.u64 = i;
    epoll_ctl(poller, EPOLL_CTL_ADD, fds[i], &ev);
  }
  size_t keys = (size_t)(seconds * 1e6 / (double)period_us) * count, sent = 0, echoes = 0;
  int64_t step = period_us * 1000 / (int64_t)count;
  int *owed = calloc(count, sizeof *owed);
  int64_t *sent_at = calloc(count, sizeof *sent_at);
  double *times = calloc(keys, sizeof *times), *late = calloc(keys, sizeof *late);
  double cpu = own_cpu_seconds();
  int64_t start = now_ns() + 10000000;
  char buf[65536];
  for (;;) {
    int64_t now = now_ns();
    while (sent < keys && start + (int64_t)sent * step <= now) {
      size_t i = sent % count;
      char key = (sent / count) % 2 ? '\b' : 'a';
      late[sent] = (double)(now - start - (int64_t)sent * step) / 1e6;
      sent_at[i] = now_ns();
      if (send(fds[i], &key, 1, 0) != 1) return 1;
      owed[i] += key == 'a' ? echo_a : echo_bs;
      ++sent;
      now = now_ns();
    }
    int waiting = 0;
    for (size_t i = 0; i < count && !waiting; ++i) waiting = owed[i] > 0;
    if (sent >= keys && !waiting) break;
    if (sent >= keys && now > start + (int64_t)keys * step + 5000000000LL) {
      fprintf(stderr, "callers still wait for an echo\n");
      return 1;
    }
    if (sent < keys) {
      int64_t due = start + (int64_t)sent * step;
      struct itimerspec at = {.it_value = {.tv_sec = due / 1000000000, .tv_nsec = due % 1000000000}};
      timerfd_settime(timer, TFD_TIMER_ABSTIME, &at, NULL);
    }
    struct epoll_event events[256];
    int n = epoll_wait(poller, events, 256, sent < keys ? -1 : 100);
    for (int e = 0; e < n; ++e) {
      size_t i = events[e].data.u64;
      if (i == count) {
        uint64_t expired;
        if (read(timer, &expired, sizeof expired) < 0 && errno != EAGAIN) return 1;
        continue;
      }
      ssize_t got = recv(fds[i], buf, sizeof buf, MSG_DONTWAIT);
      if (got == 0) {
        fprintf(stderr, "a door of the farm hung up\n");
        return 1;
      }
      if (got < 0) continue;
      owed[i] -= (int)got;
      if (owed[i] < 0) owed[i] = 0;
      if (owed[i] == 0 && i % (size_t)sample_every == 0) times[echoes++] = (double)(now_ns() - sent_at[i]) / 1e6;
    }
  }
  double elapsed = (double)(now_ns() - start) / 1e9;
  report(times, echoes, keys, late, keys, elapsed, own_cpu_seconds() - cpu);
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 6 && strcmp(argv[1], "echo") == 0)
    return echo_mode(atoi(argv[2]), (size_t)atol(argv[3]), atoi(argv[4]), atoi(argv[5]));
  if (argc == 8 && strcmp(argv[1], "farm") == 0)
    return farm_mode(argv[2], atol(argv[3]), atof(argv[4]), atoi(argv[5]), atoi(argv[6]), atoi(argv[7]));
  fprintf(stderr, "typist farm FDS PERIOD_US SECONDS SAMPLE_EVERY ECHO_A ECHO_BS | typist echo FD KEYS ECHO_A ECHO_BS\n");
  return 2;
}
