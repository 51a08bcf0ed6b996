#pragma once
// The small text rules the checker's operations share. Outside text is not
// always UTF-8, so every rule here treats a byte that does not start a valid
// sequence as one character of its own and never fails on it.

#include <string>
#include <string_view>

namespace bm::checker::text {

// Unicode white space (ASCII and the wider spaces) removed from both ends.
std::string_view trim(std::string_view s);

// ASCII letters lowered; every other byte unchanged.
std::string asciiLower(std::string_view s);

// Inline because the page scanner calls them for every tag it reads.
inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Equal when ASCII letters are lowered.
inline bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace bm::checker::text
