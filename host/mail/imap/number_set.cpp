/*
 * Builds the IMAP set text. `of` sorts the numbers and folds duplicates and neighbours into
 * ranges, so {7,3,1,2,2} gives (1,3),(7,7) and the text "1:3,7". The uint64_t addition keeps
 * UINT32_MAX from wrapping to 0.
 */
#include "mail/imap/number_set.h"

#include <algorithm>

namespace bm::mail::imap {

NumberSet NumberSet::of(std::vector<uint32_t> numbers) {
  std::ranges::sort(numbers);
  NumberSet s;
  for (uint32_t n : numbers) {
    if (!s.ranges_.empty() && n <= s.ranges_.back().second + uint64_t{1}) {
      s.ranges_.back().second = std::max(s.ranges_.back().second, n);
    } else {
      s.ranges_.emplace_back(n, n);
    }
  }
  return s;
}

NumberSet NumberSet::range(uint32_t first, uint32_t last) {
  NumberSet s;
  if (first <= last) s.ranges_.emplace_back(first, last);
  return s;
}

std::string NumberSet::text() const {
  std::string out;
  for (const auto& [a, b] : ranges_) {
    if (!out.empty()) out += ',';
    out += std::to_string(a);
    if (b != a) out += ':' + std::to_string(b);
  }
  return out;
}

}  // namespace bm::mail::imap
