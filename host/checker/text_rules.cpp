#include "checker/text_rules.h"

#include <cstdint>

namespace bm::checker::text {
namespace {

// Decodes the character at s[i]. Returns its length in bytes (1 for a byte
// that does not start a valid sequence, with cp set to -1).
size_t decode(std::string_view s, size_t i, int32_t& cp) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  size_t left = s.size() - i;
  auto cont = [&](size_t k) { return k < left && (b(k) & 0xC0) == 0x80; };
  uint8_t c = b(0);
  cp = -1;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF && cont(1)) {
    cp = ((c & 0x1F) << 6) | (b(1) & 0x3F);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    int32_t v = ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return 1;
    cp = v;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    int32_t v = ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    if (v < 0x10000 || v > 0x10FFFF) return 1;
    cp = v;
    return 4;
  }
  return 1;
}

bool isSpace(int32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string_view trim(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    int32_t cp;
    size_t n = decode(s, start, cp);
    if (!isSpace(cp)) break;
    start += n;
  }
  s.remove_prefix(start);
  // From the back: find where the last character starts (at most 3
  // continuation bytes back) and check that it decodes to exactly the tail.
  while (!s.empty()) {
    size_t at = s.size() - 1;
    size_t back = 0;
    while (at > 0 && back < 3 && (static_cast<uint8_t>(s[at]) & 0xC0) == 0x80) {
      --at;
      ++back;
    }
    int32_t cp;
    size_t n = decode(s, at, cp);
    if (at + n != s.size()) {
      at = s.size() - 1;
      n = decode(s, at, cp);
    }
    if (!isSpace(cp)) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace bm::checker::text
