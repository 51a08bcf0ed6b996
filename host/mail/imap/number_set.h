#pragma once
// Message numbers or UIDs as IMAP sends them: sorted, merged ranges
// ("1:3,7,9:12"), so a window of 200 messages is one short range.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bm::mail::imap {

class NumberSet {
 public:
  static NumberSet of(std::vector<uint32_t> numbers);
  static NumberSet range(uint32_t first, uint32_t last);
  // Empty, or holding 0 (which IMAP has no word for).
  bool usable() const { return !ranges_.empty() && ranges_.front().first > 0; }
  std::string text() const;

 private:
  std::vector<std::pair<uint32_t, uint32_t>> ranges_;
};

}  // namespace bm::mail::imap
