/*
 * Converts IMAP date-time text to milliseconds since the Unix epoch and back, by way of a day
 * count. The parser turns a one-digit or space-padded day into two digits and checks the fixed
 * 26-character shape field by field. It then adds daysFromCivil, the time of day and the zone
 * offset. The formatter floors the instant into whole days and seconds within the day, and
 * civilFromDays turns the days back into a year, month and day.
 */
#include "mail/imap/internal_date.h"

#include <array>
#include <cstdio>

#include "mail/imap/words.h"

namespace bm::mail::imap {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March so the leap day falls last, which puts January and February in
  // the previous year. Trace for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080,
  // and 4·146097 + 135080 − 719468 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverts daysFromCivil over the same 400-year eras of 146097 days. It moves the epoch to
// 0000-03-01, finds the era by floor division, then the year of the era, the day of that year and
// the March-based month, and puts January and February back into the next calendar year.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

unsigned daysIn(int64_t y, unsigned m) {
  static constexpr std::array<unsigned, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

// Returns nullopt when the text is too short for the field or parseNumber rejects the piece.
std::optional<unsigned> field(std::string_view s, size_t at, size_t len) {
  if (at + len > s.size()) return std::nullopt;
  auto n = parseNumber(s.substr(at, len));
  if (!n) return std::nullopt;
  return static_cast<unsigned>(*n);
}

}  // namespace

std::optional<int64_t> parseInternalDate(std::string_view t) {
  // After the padding space is dropped and a one-digit day gets a leading zero, " 7-Jul-1996
  // 02:44:25 -0700" and "7-Jul-1996 02:44:25 -0700" both become "07-Jul-1996 02:44:25 -0700".
  if (t.starts_with(' ')) t.remove_prefix(1);
  // "d-" is the one-digit form of "dd-".
  size_t dash = t.find('-');
  if (dash != 1 && dash != 2) return std::nullopt;
  std::string shifted = dash == 1 ? "0" + std::string(t) : std::string(t);
  std::string_view s = shifted;
  if (s.size() != 26 || s[2] != '-' || s[6] != '-' || s[11] != ' ' || s[14] != ':' || s[17] != ':' ||
      s[20] != ' ' || (s[21] != '+' && s[21] != '-'))
    return std::nullopt;
  unsigned month = 0;
  // An unknown month name leaves month at 0, which the check below rejects.
  for (unsigned i = 0; i < kMonths.size(); ++i)
    if (equalsIgnoreCase(s.substr(3, 3), kMonths[i])) month = i + 1;
  auto day = field(s, 0, 2), year = field(s, 7, 4), hh = field(s, 12, 2), mm = field(s, 15, 2),
       ss = field(s, 18, 2), zh = field(s, 22, 2), zm = field(s, 24, 2);
  if (!month || !day || !year || !hh || !mm || !ss || !zh || !zm) return std::nullopt;
  // ss may be 60 to admit a leap second, and the day is checked against its month's real length,
  // so 29-Feb passes only in leap years.
  if (*day < 1 || *day > daysIn(*year, month) || *hh > 23 || *mm > 59 || *ss > 60 || *zm > 59)
    return std::nullopt;
  // Subtracting the offset east of UTC gives UTC: "17-Jul-1996 02:44:25 -0700" has offset −420 and
  // yields 09:44:25 UTC.
  int64_t offset = (static_cast<int64_t>(*zh) * 60 + *zm) * (s[21] == '-' ? -1 : 1);
  int64_t secs = daysFromCivil(*year, month, *day) * 86400 + *hh * 3600 + *mm * 60 + *ss - offset * 60;
  return secs * 1000;
}

std::string formatInternalDate(int64_t ms, int offsetMinutes) {
  // Both divisions round negative values down, not toward zero: ms = −1 gives −1 second. With ms =
  // 0 and offset −420, secs is −25200, days is −1 and inDay is 61200, which prints as "31-Dec-1969
  // 17:00:00 -0700".
  int64_t secs = (ms >= 0 ? ms : ms - 999) / 1000 + static_cast<int64_t>(offsetMinutes) * 60;
  int64_t days = (secs >= 0 ? secs : secs - 86399) / 86400;
  int64_t inDay = secs - days * 86400;
  int64_t y = 0;
  unsigned m = 0, d = 0;
  civilFromDays(days, y, m, d);
  int off = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  std::array<char, 64> buf{};
  std::snprintf(buf.data(), buf.size(), "%02u-%s-%04lld %02lld:%02lld:%02lld %c%02d%02d", d,
                std::string(kMonths[m - 1]).c_str(), static_cast<long long>(y),
                static_cast<long long>(inDay / 3600), static_cast<long long>(inDay / 60 % 60),
                static_cast<long long>(inDay % 60), offsetMinutes < 0 ? '-' : '+', off / 60, off % 60);
  return buf.data();
}

}  // namespace bm::mail::imap
