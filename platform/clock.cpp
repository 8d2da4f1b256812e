// The clock as the framework reads it: local date and time of day, and pauses.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace portal {

namespace {

// ---- the local zone ----

// The zone's offsets as its TZif file (RFC 8536) gives them, read with plain
// calls: the C library reads the file through stdio, whose code is pages
// more of every door's memory. What this does not take on (TZ set to a rule
// or a name, leap seconds, a file it cannot read, a rule in the file for
// times past its last change) is left to localtime_r, which reads the file
// its own way.
struct Zone {
  bool read = false;
  std::optional<std::string> tz;  // TZ when the zone was read
  bool ours = false;              // else localtime_r
  std::vector<int64_t> changes;   // ascending, from the one in effect when read
  std::vector<int32_t> offsets;   // offsets[i]: east of UTC from changes[i] on
  std::optional<int32_t> before;  // before changes[0], or with no change at all
  std::optional<int32_t> after;   // from the last change on
};

Zone zone;

// The file the C library takes the zone from when it is one: /etc/localtime
// without TZ, or the absolute path that TZ names (":/path" or "/path").
std::string ZoneFile(const char* tz) {
  if (!tz) return "/etc/localtime";
  if (*tz == ':') ++tz;
  return *tz == '/' ? tz : "";
}

// The whole file, when it is a regular one of a size a zone can have.
std::string ReadZoneFile(const std::string& path) {
  std::string bytes;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return bytes;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 256 * 1024) {
    bytes.resize(static_cast<size_t>(st.st_size) + 1);  // a read short of it is the end
    ssize_t n = read(fd, bytes.data(), bytes.size());
    bytes.resize(n > 0 && static_cast<size_t>(n) < bytes.size() ? static_cast<size_t>(n) : 0);
  }
  close(fd);
  return bytes;
}

// Big-endian fields of a TZif file, each read only inside it.
struct TzifReader {
  std::string_view data;
  size_t at = 0;
  bool ok = true;
  std::string_view Take(size_t n) {
    if (!ok || data.size() - at < n) {
      ok = false;
      return {};
    }
    at += n;
    return data.substr(at - n, n);
  }
  int64_t Number(size_t n) {
    std::string_view b = Take(n);
    uint64_t v = 0;
    for (char c : b) v = v << 8 | static_cast<uint8_t>(c);
    if (b.size() == 4) return static_cast<int32_t>(static_cast<uint32_t>(v));
    return static_cast<int64_t>(v);
  }
};

// The offset of a footer rule without summer time ("UTC0", "<+07>-7",
// "JST-9"), east of UTC; none for anything else.
std::optional<int32_t> FixedOffset(std::string_view rule) {
  size_t at = 0;
  if (!rule.empty() && rule[0] == '<') {
    at = rule.find('>');
    if (at == std::string_view::npos) return {};
    ++at;
  } else {
    while (at < rule.size() && ((rule[at] | 0x20) >= 'a' && (rule[at] | 0x20) <= 'z')) ++at;
    if (at < 3) return {};
  }
  int sign = 1;
  if (at < rule.size() && (rule[at] == '+' || rule[at] == '-')) sign = rule[at++] == '-' ? -1 : 1;
  if (at == rule.size()) return {};  // no offset
  int32_t seconds = 0;
  for (int part = 0, scale = 3600; part < 3 && at < rule.size(); ++part, scale /= 60) {
    if (part > 0 && rule[at++] != ':') return {};
    int value = 0, digits = 0;
    for (; at < rule.size() && rule[at] >= '0' && rule[at] <= '9' && digits < 3; ++digits) value = value * 10 + (rule[at++] - '0');
    if (digits == 0 || (part == 0 ? value > 24 : value > 59)) return {};
    seconds += value * scale;
  }
  if (at != rule.size()) return {};  // a summer time's name or rule
  return -sign * seconds;  // POSIX counts west
}

struct TzifCounts {
  int64_t isut, isstd, leaps, times, types, chars;
};

// A header: version 2 or later, no leap seconds (those are the C library's),
// at least one type.
bool ReadHeader(TzifReader& r, TzifCounts& c) {
  if (r.Take(4) != "TZif") return false;
  std::string_view version = r.Take(1);
  r.Take(15);
  for (int64_t* n : {&c.isut, &c.isstd, &c.leaps, &c.times, &c.types, &c.chars}) {
    *n = r.Number(4);
    if (*n < 0 || *n > 100000) return false;
  }
  return r.ok && version >= "2" && c.leaps == 0 && c.types >= 1;
}

// The zone as the version 2 part of a TZif file gives it, from the change in
// effect at now on; false when localtime_r is to convert.
bool ParseTzif(std::string_view data, int64_t now, Zone& z) {
  TzifReader r{data};
  TzifCounts c;
  if (!ReadHeader(r, c)) return false;
  r.Take(static_cast<size_t>(c.times * 5 + c.types * 6 + c.chars + c.leaps * 8 + c.isstd + c.isut));  // version 1
  if (!ReadHeader(r, c) || data.size() - r.at < static_cast<size_t>(c.times * 9 + c.types * 6 + c.chars)) return false;
  std::vector<int64_t> at(static_cast<size_t>(c.times));
  for (int64_t& t : at) t = r.Number(8);
  std::string_view index = r.Take(static_cast<size_t>(c.times));
  std::vector<int32_t> offset(static_cast<size_t>(c.types));
  std::vector<bool> summer(offset.size());
  for (size_t i = 0; i < offset.size(); ++i) {
    offset[i] = static_cast<int32_t>(r.Number(4));
    summer[i] = r.Number(1) != 0;
    r.Take(1);
  }
  r.Take(static_cast<size_t>(c.chars + c.isstd + c.isut));
  std::string_view rest = r.ok ? data.substr(r.at) : std::string_view{};
  size_t end = rest.find('\n', 1);
  if (rest.empty() || rest[0] != '\n' || end == std::string_view::npos) return false;
  std::string_view rule = rest.substr(1, end - 1);
  for (size_t i = 0; i < at.size(); ++i)
    if (static_cast<uint8_t>(index[i]) >= offset.size() || (i > 0 && at[i] <= at[i - 1])) return false;
  // Before the first change, or with none: the first type that is not summer time.
  size_t first = static_cast<size_t>(std::find(summer.begin(), summer.end(), false) - summer.begin());
  size_t from = static_cast<size_t>(std::upper_bound(at.begin(), at.end(), now) - at.begin());
  from = from == 0 ? 0 : from - 1;
  if (from == 0) z.before = offset[first == summer.size() ? 0 : first];
  z.changes.reserve(at.size() - from);
  z.offsets.reserve(at.size() - from);
  for (size_t i = from; i < at.size(); ++i) {
    z.changes.push_back(at[i]);
    z.offsets.push_back(offset[static_cast<uint8_t>(index[i])]);
  }
  // From the last change on, the footer's rule; without one, the last type.
  if (!rule.empty()) z.after = FixedOffset(rule);
  else if (!z.offsets.empty()) z.after = z.offsets.back();
  return true;
}

// The calendar date and time of day of seconds since 1970 in the proleptic
// Gregorian calendar, worked out here: gmtime_r would have the C library
// read its zone file first.
void CivilTime(int64_t seconds, struct tm& out) {
  int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  out.tm_hour = static_cast<int>(rest / 3600);
  out.tm_min = static_cast<int>(rest / 60 % 60);
  out.tm_sec = static_cast<int>(rest % 60);
  out.tm_wday = static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
  // Years of 400 from 0000-03-01, so that a leap day ends its year.
  int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t ofEra = z - era * 146097;
  int64_t yearOfEra = (ofEra - ofEra / 1460 + ofEra / 36524 - ofEra / 146096) / 365;
  int64_t dayOfYear = ofEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t shifted = (5 * dayOfYear + 2) / 153;  // months from March
  int64_t month = shifted < 10 ? shifted + 3 : shifted - 9, year = yearOfEra + era * 400 + (month <= 2);
  out.tm_mday = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  out.tm_mon = static_cast<int>(month - 1);
  out.tm_year = static_cast<int>(year - 1900);
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  static constexpr int kBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  out.tm_yday = kBeforeMonth[month - 1] + out.tm_mday - 1 + (leap && month > 2);
}

// Reads the zone again only when TZ has changed since.
void KnowZone(int64_t now) {
  const char* tz = getenv("TZ");
  if (zone.read && (tz ? zone.tz == tz : !zone.tz)) return;
  zone = Zone{};
  zone.read = true;
  if (tz) zone.tz = tz;
  std::string file = ZoneFile(tz);
  if (!file.empty()) zone.ours = ParseTzif(ReadZoneFile(file), now, zone);
}

// The offset east of UTC at t; none when localtime_r is to convert.
std::optional<int32_t> OffsetAt(int64_t t) {
  const Zone& z = zone;
  if (!z.ours) return {};
  if (z.changes.empty() || t < z.changes.front()) return z.before;
  if (t >= z.changes.back()) return z.after;
  auto next = std::upper_bound(z.changes.begin(), z.changes.end(), t);
  return z.offsets[static_cast<size_t>(next - z.changes.begin()) - 1];
}

// The local time of the second the clock is in: its conversion costs more
// than the rest of a pass of the input loop, which asks several times.
struct LocalSecond {
  bool known = false;
  time_t second;
  struct tm local;
  int32_t ofDay;  // seconds since midnight
};

LocalSecond localSecond;  // at namespace scope: no guard asked at every read

// Apart, so that the look at the second stays small enough to inline.
[[gnu::noinline]] void ConvertSecond(time_t second) {
  LocalSecond& now = localSecond;
  now.local = DosLocalTime(second);
  now.second = second;
  now.ofDay = now.local.tm_hour * 3600 + now.local.tm_min * 60 + now.local.tm_sec;
  now.known = true;
}

const LocalSecond& LocalNow() {
  time_t second = time(nullptr);
  if (!localSecond.known || second != localSecond.second) ConvertSecond(second);
  return localSecond;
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

struct tm DosLocalTime(time_t t) {
  struct tm out = {};
  KnowZone(t);
  constexpr time_t kFar = time_t{1} << 50;  // some 35 million years: its year still fits tm_year
  std::optional<int32_t> offset = t < -kFar || t > kFar ? std::nullopt : OffsetAt(t);
  if (!offset) {
    localtime_r(&t, &out);  // leaves it zero past what it can convert
    return out;
  }
  CivilTime(t + *offset, out);
  out.tm_gmtoff = *offset;
  return out;
}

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
