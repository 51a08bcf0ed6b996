#pragma once
// Local calendar time without the C library's locale or global state: the
// Date header must carry English names whatever the user's language, and
// tests must choose the zone.

#include <cstdint>
#include <string>

namespace bm::mail {

// Seam over the user's time zone.
class LocalZone {
 public:
  virtual ~LocalZone() = default;
  // Seconds east of UTC in effect at that instant.
  virtual int offsetSeconds(int64_t utcMs) const = 0;
};

// The system's zone (TZ, /etc/localtime).
class SystemZone final : public LocalZone {
 public:
  int offsetSeconds(int64_t utcMs) const override;
  static const SystemZone& instance();
};

class FixedZone final : public LocalZone {
 public:
  explicit FixedZone(int seconds) : seconds_(seconds) {}
  int offsetSeconds(int64_t) const override { return seconds_; }

 private:
  int seconds_;
};

struct LocalTime {
  int year = 1970, month = 1, day = 1;  // month 1–12
  int hour = 0, minute = 0, second = 0;
  int weekday = 4;         // 0 = Sunday
  int offsetMinutes = 0;   // east of UTC
};

LocalTime localTime(int64_t utcMs, const LocalZone& zone);

// "Tue, 15 Dec 2026 09:05:07 +0100"
std::string rfc5322Date(const LocalTime& t);
// "2026-12-15"
std::string calendarDay(const LocalTime& t);

}  // namespace bm::mail
