#pragma once

#include <cstdint>
#include <string_view>

namespace bm::osm {

inline constexpr int kMaxRetryAfter = 120;

// Seconds to wait from a Retry-After value: a whole number of seconds, or an
// HTTP date (the fixed form, the obsolete two-digit-year form, or the C
// asctime form) measured against nowMs. Always 0 to 120; anything else is 0.
int retryAfter(std::string_view value, int64_t nowMs);

}  // namespace bm::osm
