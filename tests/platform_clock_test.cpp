// The clock the framework reads: the date, the time of day, the minute and
// the second of the day are those of the moment asked, also when a second
// ends and at local midnight.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "temp_dir.h"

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


// ---- the local zone, read from its file ----

// The date, the time of day and the offset; then the day of the week and of the year.
std::string Fields(const struct tm& t) {
  char text[80];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %+ld w%d y%d", t.tm_year + 1900, t.tm_mon + 1,
           t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_gmtoff, t.tm_wday, t.tm_yday);
  return text;
}

std::string CLibrary(time_t t) {
  struct tm out = {};
  localtime_r(&t, &out);
  return Fields(out);
}

void UseZone(const std::string& tz) {
  setenv("TZ", tz.c_str(), 1);
  tzset();
}

// Zones compiled by zic as tzdata's are: "fat" lists each change to 2037,
// "slim" leaves the years after the last change in history to the rule.
constexpr const char* kZoneSource =
    "Rule T 1990 max - Mar lastSun 1:00u 1:00 S\n"
    "Rule T 1990 max - Oct lastSun 1:00u 0 -\n"
    "Zone Test/Summer 1:00 T CE%sT\n"
    "Zone Test/Nepal 5:45 - +0545\n"
    "Zone Test/Ended -5:00 T E%sT 2010 Mar 1\n"
    "   -3:00 - -03\n"
    "Zone Test/Japan 8:00 - CST 2000\n"
    "   9:00 - JST\n"
    "Zone Test/Odd 0:00 - GMT 1999\n"
    "   -0:25:21 - -002521\n";

class Zones : public Clock {
 protected:
  TempDir dir;
  std::string Compile(const std::string& flags) {
    dir.Write("zones.txt", kZoneSource);
    std::string out = dir.At(flags == "-b slim" ? "slim" : "fat");
    std::string command = "zic " + flags + " -d " + out + " " + dir.At("zones.txt") + " 2>&1";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
    return out;
  }
};

// Every second on either side of each change between 1985 and 2045, and
// two in each day of the years around now, as the C library converts them.
TEST_F(Zones, CompiledZonesReadAsTheCLibraryReadsThem) {
  for (const char* flags : {"-b fat", "-b slim"}) {
    std::string zones = Compile(flags);
    for (const char* name : {"Test/Summer", "Test/Nepal", "Test/Ended", "Test/Japan", "Test/Odd"}) {
      std::string path = zones + "/" + name;
      SCOPED_TRACE(std::string(flags) + " " + name);
      UseZone(path);
      int compared = 0;
      for (time_t t = 473385600, last = 0; t < 2366841600; t += 3600) {  // 1985 to 2045, hour by hour
        long offset = DosLocalTime(t).tm_gmtoff;
        if (t > 473385600 && offset != last) {
          for (time_t edge = t - 3601; edge <= t + 1; ++edge) ASSERT_EQ(Fields(DosLocalTime(edge)), CLibrary(edge)) << edge;
        }
        last = offset;
        if (t % (12 * 3600) == 0) {
          ASSERT_EQ(Fields(DosLocalTime(t)), CLibrary(t)) << t;
          ++compared;
        }
      }
      EXPECT_GT(compared, 40000);
    }
  }
}

// Read from the file itself, once while TZ stays: localtime_r, not told
// that TZ changed, still converts for UTC.
TEST_F(Zones, TheZoneIsReadFromItsFileOnce) {
  std::string fat = Compile("-b fat"), slim = Compile("-b slim");
  const time_t winter = 1767225600, summer = 1782864000;  // 2026-01-01 and 2026-07-01, 00:00 UTC
  struct Case {
    std::string tz;
    time_t at;
    const char* local;
  };
  const Case cases[] = {
      {fat + "/Test/Nepal", winter, "2026-01-01 05:45:00 +20700 w4 y0"},
      {":" + fat + "/Test/Nepal", summer, "2026-07-01 05:45:00 +20700 w3 y181"},
      {slim + "/Test/Nepal", winter, "2026-01-01 05:45:00 +20700 w4 y0"},
      {fat + "/Test/Summer", winter, "2026-01-01 01:00:00 +3600 w4 y0"},
      {fat + "/Test/Summer", summer, "2026-07-01 02:00:00 +7200 w3 y181"},
      // Past the last change, the footer's rule: "<-03>3", "JST-9", "<-002521>0:25:21".
      {slim + "/Test/Ended", winter, "2025-12-31 21:00:00 -10800 w3 y364"},
      {slim + "/Test/Japan", winter, "2026-01-01 09:00:00 +32400 w4 y0"},
      {slim + "/Test/Odd", winter, "2025-12-31 23:34:39 -1521 w3 y364"},
  };
  UseZone("UTC0");
  for (const Case& c : cases) {
    setenv("TZ", c.tz.c_str(), 1);
    EXPECT_EQ(Fields(DosLocalTime(c.at)), c.local) << c.tz;
    EXPECT_EQ(CLibrary(c.at).substr(20, 3), "+0 ");
  }
  std::string nepal = fat + "/Test/Nepal";
  setenv("TZ", nepal.c_str(), 1);
  DosLocalTime(winter);
  std::filesystem::remove(nepal);
  EXPECT_EQ(DosLocalTime(winter + 60).tm_gmtoff, 20700);
  setenv("TZ", (":" + nepal).c_str(), 1);
  EXPECT_EQ(DosLocalTime(winter).tm_gmtoff, 0) << "gone, and TZ changed: the C library's UTC";
}

// What it does not take on is the C library's: a rule in TZ, a name under
// the zone folder, leap seconds, a file that is not a zone.
TEST_F(Zones, TheRestIsLeftToTheCLibrary) {
  std::string zones = Compile("-b fat");
  dir.Write("leaps.txt", "Leap 2016 Dec 31 23:59:60 + S\n");
  std::string leaps = dir.At("leaps");
  ASSERT_EQ(std::system(("zic -b fat -L " + dir.At("leaps.txt") + " -d " + leaps + " " + dir.At("zones.txt")).c_str()), 0);
  dir.Write("broken", std::string("TZif2") + std::string(40, '\0'));
  const std::vector<std::string> zonesAsked = {"EST5EDT,M3.2.0,M11.1.0", "UTC0", "Europe/Berlin",
                                               leaps + "/Test/Summer", dir.At("broken"),
                                               dir.At("missing"), zones + "/Test"};
  for (const std::string& tz : zonesAsked) {
    UseZone(tz);
    for (time_t t : {0L, 1483228799L, 1483228800L, 1767225600L, 2145916800L})
      EXPECT_EQ(Fields(DosLocalTime(t)), CLibrary(t)) << tz << " at " << t;
  }
  // And instants past any calendar, in a zone read from its file.
  UseZone(zones + "/Test/Nepal");
  for (time_t t : {std::numeric_limits<time_t>::min(), -(time_t{1} << 56), time_t{1} << 56,
                   std::numeric_limits<time_t>::max()})
    EXPECT_EQ(Fields(DosLocalTime(t)), CLibrary(t)) << t;
}

// Every zone of the system's own time zone data, where there is one, at
// instants up to 2037 (what the files list change by change), in order. The
// C library converts for the zone first; then, not told that TZ changed, it
// would convert for UTC, so what agrees is the file's own reading.
TEST_F(Zones, TheSystemsZonesReadAsTheCLibraryReadsThem) {
  const std::filesystem::path data = "/usr/share/zoneinfo";
  if (!std::filesystem::is_directory(data)) GTEST_SKIP() << "no " << data;
  std::mt19937_64 random(7);
  std::uniform_int_distribution<time_t> anyTime(-2208988800, 2114380800), nearNow(1577836800, 2114380800);
  int zones = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
    std::string path = entry.path().string();
    if (!entry.is_regular_file() || path.find("/right/") != std::string::npos || path.find(".tab") != std::string::npos)
      continue;
    std::vector<time_t> instants;
    for (int i = 0; i < 300; ++i) instants.push_back(i % 2 ? anyTime(random) : nearNow(random));
    std::sort(instants.begin(), instants.end());
    UseZone(path);
    std::vector<std::string> expected;
    for (time_t t : instants) expected.push_back(CLibrary(t));
    UseZone("UTC0");
    setenv("TZ", path.c_str(), 1);
    for (size_t i = 0; i < instants.size(); ++i)
      ASSERT_EQ(Fields(DosLocalTime(instants[i])), expected[i]) << path << " at " << instants[i];
    ++zones;
  }
  EXPECT_GT(zones, 300);
}

}  // namespace
