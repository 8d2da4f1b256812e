/* Preloaded into the door for the bench: counts the door's calls of the C
   library's clock, in a file named by CLOCK_COUNTER_FILE that the bench
   reads while the door runs (one counter of 8 bytes each, in the order of
   enum Counter). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

enum Counter { kLocaltime, kTime, kClockGettimeRealtime, kGettimeofday, kCounters };

static volatile uint64_t *counts;

__attribute__((constructor)) static void MapCounters(void) {
  const char *path = getenv("CLOCK_COUNTER_FILE");
  int fd = path ? open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600) : -1;
  if (fd < 0) return;
  size_t size = kCounters * sizeof(uint64_t);
  if (ftruncate(fd, (off_t)size) == 0) {
    void *map = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) counts = map;
  }
  close(fd);
}

static void Count(enum Counter which) {
  if (counts) counts[which]++;
}

#define REAL(name) static __typeof__(name) *real; if (!real) real = (__typeof__(name) *)dlsym(RTLD_NEXT, #name)

struct tm *localtime_r(const time_t *when, struct tm *result) {
  REAL(localtime_r);
  Count(kLocaltime);
  return real(when, result);
}

struct tm *localtime(const time_t *when) {
  REAL(localtime);
  Count(kLocaltime);
  return real(when);
}

time_t time(time_t *result) {
  REAL(time);
  Count(kTime);
  return real(result);
}

int clock_gettime(clockid_t clock, struct timespec *result) {
  REAL(clock_gettime);
  if (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE) Count(kClockGettimeRealtime);
  return real(clock, result);
}

int gettimeofday(struct timeval *restrict result, void *restrict zone) {
  REAL(gettimeofday);
  Count(kGettimeofday);
  return real(result, zone);
}
