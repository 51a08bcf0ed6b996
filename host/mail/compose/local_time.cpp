/*
 * Turns a UTC millisecond instant and a zone offset into calendar fields, then formats them as an
 * RFC 5322 date or a YYYY-MM-DD day. The offset comes from a LocalZone: either the system zone
 * through localtime_r or a fixed one. The date arithmetic is done here with floored division, so
 * instants before 1970 work.
 */
#include "mail/compose/local_time.h"

#include <fmt/format.h>

#include <ctime>
#include <mutex>

namespace bm::mail {

namespace {

// Rounds toward negative infinity where '/' truncates: floorDiv(-1, 1000) is -1, so -1 ms falls in
// the second before the epoch.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Proleptic Gregorian date of a day count from 1970-01-01 (H. Hinnant's
// civil_from_days).
void civilFromDays(int64_t z, int& y, int& m, int& d) {
  // Shifts the count to start at 0000-03-01, so a leap day falls at the end of a year. Day 0
  // traces to era 4, year of era 369, day of year 306 and March-based month 10, giving 1970-01-01.
  z += 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

int SystemZone::offsetSeconds(int64_t utcMs) const {
  static std::once_flag once;
  std::call_once(once, [] { tzset(); });
  time_t t = static_cast<time_t>(floorDiv(utcMs, 1000));
  struct tm tm {};
  // An instant localtime_r cannot convert is shown as UTC.
  if (!localtime_r(&t, &tm)) return 0;
  return static_cast<int>(tm.tm_gmtoff);
}

const SystemZone& SystemZone::instance() {
  static SystemZone z;
  return z;
}

LocalTime localTime(int64_t utcMs, const LocalZone& zone) {
  LocalTime t;
  // A zone offset in seconds (old local mean times) is shown to the minute;
  // the clock time follows the offset shown so the two always agree.
  t.offsetMinutes = zone.offsetSeconds(utcMs) / 60;
  int64_t secs = floorDiv(utcMs, 1000) + int64_t{t.offsetMinutes} * 60;
  int64_t days = floorDiv(secs, 86400);
  int64_t inDay = secs - days * 86400;
  civilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(inDay / 3600);
  t.minute = static_cast<int>(inDay / 60 % 60);
  t.second = static_cast<int>(inDay % 60);
  // Floored modulo keeps days before 1970 in 0–6: day -1 gives 3, Wednesday.
  t.weekday = static_cast<int>(days + 4 - floorDiv(days + 4, 7) * 7);  // 1970-01-01 was a Thursday
  return t;
}

std::string rfc5322Date(const LocalTime& t) {
  int off = t.offsetMinutes < 0 ? -t.offsetMinutes : t.offsetMinutes;
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} {}{:02}{:02}", kDays[t.weekday], t.day,
                     kMonths[t.month - 1], t.year, t.hour, t.minute, t.second, t.offsetMinutes < 0 ? '-' : '+',
                     off / 60, off % 60);
}

std::string calendarDay(const LocalTime& t) { return fmt::format("{:04}-{:02}-{:02}", t.year, t.month, t.day); }

}  // namespace bm::mail
