#include "osm/retry_after.h"

#include <re2/re2.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace bm::osm {
namespace {

std::string_view trimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

int indexOf(std::string_view word, std::initializer_list<const char*> names) {
  int i = 0;
  for (const char* n : names) {
    if (word.size() == std::char_traits<char>::length(n) && strncasecmp(word.data(), n, word.size()) == 0) return i;
    ++i;
  }
  return -1;
}

int month(std::string_view m) {
  return indexOf(m, {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}) + 1;
}
bool shortDay(std::string_view d) { return indexOf(d, {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}) >= 0; }
bool longDay(std::string_view d) {
  return indexOf(d, {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"}) >= 0;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<int64_t> epochMs(int year, int mon, int day, int h, int mi, int s) {
  static constexpr int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mon < 1 || mon > 12 || day < 1 || h > 23 || mi > 59 || s > 59) return std::nullopt;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > mdays[mon - 1] + (mon == 2 && leap)) return std::nullopt;
  return ((daysFromCivil(year, mon, day) * 24 + h) * 60 + mi) * 60'000LL + s * 1000LL;
}

std::optional<int64_t> parseHttpDate(std::string_view v) {
  re2::StringPiece in(v.data(), v.size());
  std::string wd, mon;
  int day = 0, year = 0, h = 0, mi = 0, s = 0;
  // Sun, 06 Nov 1994 08:49:37 GMT
  static const RE2 fixdate(R"(([A-Za-z]{3}), (\d\d) ([A-Za-z]{3}) (\d{4}) (\d\d):(\d\d):(\d\d) GMT)");
  if (RE2::FullMatch(in, fixdate, &wd, &day, &mon, &year, &h, &mi, &s) && shortDay(wd)) {
    return epochMs(year, month(mon), day, h, mi, s);
  }
  // Sunday, 06-Nov-94 08:49:37 GMT; any zone name, read as UTC.
  static const RE2 rfc850(R"(([A-Za-z]{6,9}), (\d\d)-([A-Za-z]{3})-(\d\d) (\d\d):(\d\d):(\d\d) [A-Za-z]{3,5})");
  if (RE2::FullMatch(in, rfc850, &wd, &day, &mon, &year, &h, &mi, &s) && longDay(wd)) {
    year += year < 69 ? 2000 : 1900;
    return epochMs(year, month(mon), day, h, mi, s);
  }
  // Sun Nov  6 08:49:37 1994
  static const RE2 asctime(R"(([A-Za-z]{3}) ([A-Za-z]{3}) (?: (\d)|(\d\d)) (\d\d):(\d\d):(\d\d) (\d{4}))");
  std::string d1, d2;
  if (RE2::FullMatch(in, asctime, &wd, &mon, &d1, &d2, &h, &mi, &s, &year) && shortDay(wd)) {
    return epochMs(year, month(mon), std::stoi(d1.empty() ? d2 : d1), h, mi, s);
  }
  return std::nullopt;
}

}  // namespace

int retryAfter(std::string_view value, int64_t nowMs) {
  value = trimSpace(value);
  if (value.empty()) return 0;
  static const RE2 integer(R"([+-]?\d+)");
  if (RE2::FullMatch(re2::StringPiece(value.data(), value.size()), integer)) {
    // Any number of digits: one past 64 bits still means "a long time".
    if (value.front() == '-') return 0;
    std::string_view digits = value.substr(value.front() == '+' ? 1 : 0);
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.size() > 3) return kMaxRetryAfter;
    int n = digits.empty() ? 0 : std::stoi(std::string(digits));
    return std::min(n, kMaxRetryAfter);
  }
  auto when = parseHttpDate(value);
  if (!when) return 0;
  double secs = static_cast<double>(*when - nowMs) / 1000.0 + 0.5;
  double t = std::trunc(secs);
  if (t < 0) return 0;
  return static_cast<int>(std::min<double>(t, kMaxRetryAfter));
}

}  // namespace bm::osm
