#include "base/utf8.h"

#include <cstdint>

namespace bm {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 if invalid.
size_t seqLen(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  if (c < 0x80) return 1;
  size_t n = s.size() - i;
  auto cont = [&](size_t k) { return (b(i + k) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return n >= 2 && cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (n < 3 || !cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(i + 1) > 0x9F) return 0;   // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (n < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(i + 1) > 0x8F) return 0;   // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

bool isValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // ASCII runs are the common case; skip them eight bytes at a time.
    while (i + 8 <= s.size()) {
      uint64_t w;
      __builtin_memcpy(&w, s.data() + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= s.size()) break;
    size_t n = seqLen(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

size_t utf8Prefix(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return s.size();
  size_t end = maxBytes;
  // Back off continuation bytes so the cut falls on a character boundary.
  while (end > 0 && (static_cast<uint8_t>(s[end]) & 0xC0) == 0x80) --end;
  return end;
}

std::string toValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Valid stretches are copied whole when the next bad byte (or the end)
  // is reached; a whole web page goes through here.
  size_t i = 0, valid = 0;
  while (i < s.size()) {
    while (i + 8 <= s.size()) {
      uint64_t w;
      __builtin_memcpy(&w, s.data() + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= s.size()) break;
    size_t n = seqLen(s, i);
    if (n == 0) {
      out.append(s.substr(valid, i - valid));
      out += "\xEF\xBF\xBD";
      valid = ++i;
    } else {
      i += n;
    }
  }
  out.append(s.substr(valid));
  return out;
}

}  // namespace bm
