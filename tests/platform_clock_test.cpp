// The clock the framework reads: the date, the time of day, the minute and
// the second of the day are those of the moment asked, also when a second
// ends and at local midnight.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/platform.h"

using namespace portal;

namespace {

struct Reading {
  std::string date, time;
  int minute, second;
  bool operator==(const Reading&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reading& r) {
  return out << r.date << " " << r.time << " minute " << r.minute << " second " << r.second;
}

Reading Read() { return {DosDate(), DosTime(), DosMinuteOfDay(), SecondsNow()}; }

Reading Expected(time_t when) {
  struct tm t;
  localtime_r(&when, &t);
  char date[16], clock[16];
  strftime(date, sizeof date, "%m-%d-%Y", &t);
  strftime(clock, sizeof clock, "%H:%M:%S", &t);
  return {date, clock, t.tm_hour * 60 + t.tm_min, t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec};
}

// A zone whose midnight comes that many seconds from now. POSIX counts its
// offsets westward.
std::string ZoneWithMidnightIn(time_t now, int seconds) {
  long east = ((86400 - seconds - now % 86400) % 86400 + 86400) % 86400;
  if (east > 43200) east -= 86400;
  long west = -east, size = labs(west);
  char zone[32];
  snprintf(zone, sizeof zone, "LOC%c%02ld:%02ld:%02ld", west < 0 ? '-' : '+', size / 3600, size / 60 % 60, size % 60);
  return zone;
}

time_t NextSecond() {
  time_t now = time(nullptr), then;
  while ((then = time(nullptr)) == now) usleep(2000);
  return then;
}

class Clock : public ::testing::Test {
 protected:
  std::string savedZone;
  bool hadZone = false;
  void SetUp() override {
    if (const char* zone = getenv("TZ")) {
      hadZone = true;
      savedZone = zone;
    }
  }
  void TearDown() override {
    if (hadZone) setenv("TZ", savedZone.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
};

TEST_F(Clock, ReadsTheMomentAcrossSecondsAndMidnight) {
  time_t now = time(nullptr);
  setenv("TZ", ZoneWithMidnightIn(now, 3).c_str(), 1);
  tzset();
  // The door never changes its zone; a new second shows this test's.
  time_t end = NextSecond() + 4;
  std::set<int> seconds;
  std::set<std::string> dates;
  int compared = 0;
  for (time_t before; (before = time(nullptr)) < end; usleep(10000)) {
    Reading read = Read();
    if (time(nullptr) != before) continue;  // the clock moved on while it was read
    ASSERT_EQ(read, Expected(before));
    ASSERT_EQ(Read(), read) << "asked again in the same second";
    seconds.insert(read.second);
    dates.insert(read.date);
    ++compared;
  }
  EXPECT_EQ(seconds, (std::set<int>{0, 1, 86398, 86399}));
  EXPECT_EQ(dates.size(), 2u) << "the date turns at midnight";
  EXPECT_GT(compared, 100);
}

}  // namespace
