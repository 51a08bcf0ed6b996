/*
 * UTF-8 text helpers that never fail. `spaceAt` recognises Unicode white space by its byte form
 * and underlies trimming, joining and the backward scan of `spaceBefore`. `charLen` measures one
 * well-formed sequence (1 for a stray byte), so `truncateRunes` counts characters rather than
 * bytes. Bytes outside valid sequences are never white space and are copied unchanged. ASCII case
 * helpers, a code point encoder and a Windows-1252 byte mapping complete the set.
 */
#include "mail/text.h"

#include <cstdint>

namespace bm::mail {
namespace {

// The cast makes bytes of 0x80 and above compare as 128 to 255 rather than as negative chars.
uint8_t at(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

// Byte length of the character before position end that is white space, or 0.
size_t spaceBefore(std::string_view s, size_t end) {
  // Tries lengths 1 to 3 and accepts the first whose character ends exactly at `end`. For "a"
  // followed by E2 80 83 with end 4: lengths 1 and 2 start on continuation bytes (0), length 3
  // starts at E2, so the result is 3.
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    if (spaceAt(s, end - len) == len) return len;
  }
  return 0;
}

size_t charLen(std::string_view s, size_t i) {
  uint8_t c = at(s, i);
  // A lead byte below 0xC0 (ASCII or a stray continuation byte) counts as one byte.
  size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text counts as one byte.
  if (i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k) {
    // Each following byte must have the form 10xxxxxx; otherwise the lead byte stands alone.
    if ((at(s, i + k) & 0xC0) != 0x80) return 1;
  }
  return n;
}

}  // namespace

size_t spaceAt(std::string_view s, size_t i) {
  uint8_t c = at(s, i);
  // Space plus tab, LF, VT, FF and CR.
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // No other byte below 0xC2 begins a white-space character; this also rejects stray continuation
  // bytes such as 0xA0.
  if (c < 0xC2) return 0;
  // Bytes left from i, so the reads below stay inside s.
  size_t n = s.size() - i;
  if (c == 0xC2 && n >= 2) return at(s, i + 1) == 0x85 || at(s, i + 1) == 0xA0 ? 2 : 0;
  if (n < 3) return 0;
  uint8_t b1 = at(s, i + 1), b2 = at(s, i + 2);
  if (c == 0xE1) return b1 == 0x9A && b2 == 0x80 ? 3 : 0;  // U+1680
  if (c == 0xE2 && b1 == 0x80) {
    // E2 80 80 to 8A is U+2000 to U+200A; A8, A9 and AF are U+2028, U+2029 and U+202F.
    return (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) ? 3 : 0;
  }
  if (c == 0xE2 && b1 == 0x81) return b2 == 0x9F ? 3 : 0;  // U+205F
  if (c == 0xE3) return b1 == 0x80 && b2 == 0x80 ? 3 : 0;  // U+3000
  return 0;
}

std::string_view trimSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t n = spaceAt(s, b);
    if (n == 0) break;
    b += n;
  }
  size_t e = s.size();
  // Stops at b, so text that is all white space yields an empty view.
  while (e > b) {
    size_t n = spaceBefore(s, e);
    if (n == 0) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

std::string oneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (size_t i = 0; i < text.size();) {
    // Multi-byte characters are copied one byte per pass; continuation bytes never count as space,
    // so they are not split.
    if (size_t n = spaceAt(text, i)) {
      gap = true;
      i += n;
      continue;
    }
    // Emits the space only before the next non-space byte and only after some output, so leading
    // and trailing runs vanish.
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += text[i++];
  }
  return out;
}

std::string cleanHeaderText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Replaced before trimming, so breaks at the ends are trimmed while inner ones leave a space
    // each.
    if (c == '\0' || c == '\r' || c == '\n') c = ' ';
  }
  return std::string(trimSpace(out));
}

std::string collapseSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // Copy up to the next possible space in one go.
    size_t next = text.find_first_of("\t\n\f\r \xC2", i);
    if (next == std::string_view::npos) next = text.size();
    out.append(text.substr(i, next - i));
    i = next;
    bool run = false;
    while (i < text.size()) {
      char c = text[i];
      if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') {
        ++i;
      } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
        i += 2;
      } else {
        break;
      }
      run = true;
    }
    if (run) out += ' ';
    else if (i < text.size()) out += text[i++];  // a 0xC2 that starts another character
  }
  return out;
}

std::string truncateRunes(std::string_view text, size_t n) {
  // Byte offsets of characters n-29 .. n, the candidates for the cut.
  constexpr size_t kLook = 30;
  // A ring of the start offsets of the last 30 characters counted. With n = 160, offsets are
  // stored from character 131 on, and the loop stops after character 160.
  size_t starts[kLook];
  size_t count = 0, pos = 0, kept = 0;
  while (pos < text.size() && count <= n) {
    if (count + kLook > n) starts[kept++ % kLook] = pos;
    pos += charLen(text, pos);
    ++count;
  }
  if (count <= n) return std::string(text);  // at most n characters
  // The newest stored offset is the start of character n.
  size_t cut = starts[(kept - 1) % kLook];    // character n
  for (size_t k = 0; k < kLook && k < kept; ++k) {
    size_t off = starts[(kept - 1 - k) % kLook];
    // Only an ASCII space is a cut point; the cut excludes the space itself.
    if (text[off] == ' ') {
      cut = off;
      break;
    }
  }
  // Spaces before the cut are trimmed, then U+2026 is appended.
  std::string out(trimSpace(text.substr(0, cut)));
  out += "\xE2\x80\xA6";
  return out;
}

void appendUtf8(std::string& out, uint32_t cp) {
  // One to four bytes chosen by the code point's range, each continuation byte taking 6 bits.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

uint32_t windows1252(uint8_t b) {
  static constexpr uint16_t kC1[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  // Only 0x80 to 0x9F go through the table; every other byte keeps its own value.
  return b >= 0x80 && b <= 0x9F ? kC1[b - 0x80] : b;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  // Different lengths never match; the loop then compares without allocating.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace bm::mail
