/*
 * ASCII-only helpers for IMAP words: case folding that touches only a to z, case-insensitive
 * comparison, and strict unsigned decimal parsing.
 */
#include "mail/imap/words.h"

#include <algorithm>

namespace bm::mail::imap {

namespace {
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::string upperAscii(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), upper);
  return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) { return upper(x) == upper(y); });
}

std::optional<uint64_t> parseNumber(std::string_view s) {
  if (s.empty() || s.size() > 20) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Checks before multiplying: with n = 1844674407370955161, digit 5 passes and gives
    // UINT64_MAX, while digit 6 fails because (UINT64_MAX - 6) / 10 = 1844674407370955160 < n.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

}  // namespace bm::mail::imap
