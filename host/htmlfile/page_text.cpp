// The checks on what the interface hands the writer: the page's name and
// whether its text is HTML at all.

#include <re2/re2.h>

#include <array>
#include <cstdint>

#include "base/utf8.h"
#include "htmlfile/writer.h"

namespace bm::htmlfile {
namespace {

constexpr size_t kSlugMax = 48;

// One character of a string that is not necessarily valid UTF-8. A byte
// that starts no valid sequence is returned alone as U+FFFD, so callers
// always advance.
char32_t nextChar(std::string_view s, size_t& i) {
  auto b0 = static_cast<uint8_t>(s[i]);
  size_t n = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (n == 1) {
    ++i;
    return b0;
  }
  if (n == 0 || i + n > s.size() || !isValidUtf8(s.substr(i, n))) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = b0 & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
  i += n;
  return cp;
}

// Unicode White_Space: a name pasted from a document may carry a no-break
// space or an ideographic space at either end.
bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trimSpace(std::string_view s) {
  size_t start = s.size(), end = 0;
  for (size_t i = 0; i < s.size();) {
    size_t at = i;
    if (!isSpace(nextChar(s, i))) {
      if (start == s.size()) start = at;
      end = i;
    }
  }
  return start < end ? s.substr(start, end - start) : std::string_view();
}

// What a character contributes to a slug; empty for a separator. This is
// its own small table, not a locale's lower-casing: full Unicode case
// mapping would let look-alikes such as the Kelvin sign (U+212A) turn into
// ASCII letters, and a locale would make the result depend on the machine.
std::string_view fold(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
    static constexpr std::string_view kAscii = "0123456789abcdefghijklmnopqrstuvwxyz";
    return kAscii.substr(c <= '9' ? c - '0' : 10 + (c - 'a'), 1);
  }
  if (c >= 'A' && c <= 'Z') return fold(c - 'A' + 'a');
  // clang-format off
  switch (c) {
    case 0xE0: case 0xE2: case 0xE4: case 0xE1: case 0xE3: case 0xE5:  // à â ä á ã å
    case 0xC0: case 0xC2: case 0xC4: case 0xC1: case 0xC3: case 0xC5:
      return "a";
    case 0xE6: case 0xC6:  // æ
      return "ae";
    case 0xE7: case 0xC7:  // ç
      return "c";
    case 0xE9: case 0xE8: case 0xEA: case 0xEB:  // é è ê ë
    case 0xC9: case 0xC8: case 0xCA: case 0xCB:
      return "e";
    case 0xED: case 0xEC: case 0xEE: case 0xEF:  // í ì î ï
    case 0xCD: case 0xCC: case 0xCE: case 0xCF:
      return "i";
    case 0xF1: case 0xD1:  // ñ
      return "n";
    case 0xF3: case 0xF2: case 0xF4: case 0xF6: case 0xF5: case 0xF8:  // ó ò ô ö õ ø
    case 0xD3: case 0xD2: case 0xD4: case 0xD6: case 0xD5: case 0xD8:
      return "o";
    case 0x153: case 0x152:  // œ
      return "oe";
    case 0xFA: case 0xF9: case 0xFB: case 0xFC:  // ú ù û ü
    case 0xDA: case 0xD9: case 0xDB: case 0xDC:
      return "u";
    case 0xFD: case 0xFF: case 0xDD: case 0x178:  // ý ÿ Ý Ÿ
      return "y";
    case 0xDF: case 0x1E9E:  // ß ẞ
      return "ss";
    default:
      return {};
  }
  // clang-format on
}

bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trimDashes(std::string_view s) {
  while (!s.empty() && s.front() == '-') s.remove_prefix(1);
  while (!s.empty() && s.back() == '-') s.remove_suffix(1);
  return s;
}

}  // namespace

Result<std::string> Slug(std::string_view name) {
  name = trimSpace(name);
  if (auto dot = name.rfind('.'); dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot + 1);
    bool isExt = !ext.empty() && ext.size() <= 8;
    for (char c : ext) isExt = isExt && isAsciiAlnum(c);
    if (isExt) {
      std::string lower(ext);
      for (char& c : lower) c = asciiLower(c);
      if (lower != "html") return fail(code::notHtml, "only .html pages can be opened");
      name = name.substr(0, dot);
    }
  }

  std::string out;
  bool separated = false;
  for (size_t i = 0; i < name.size() && out.size() < kSlugMax;) {
    std::string_view piece = fold(nextChar(name, i));
    if (piece.empty()) {
      separated = true;
      continue;
    }
    if (separated && !out.empty()) out += '-';
    separated = false;
    out += piece;
  }

  std::string_view s = trimDashes(out);
  if (s.size() > kSlugMax) s = trimDashes(s.substr(0, kSlugMax));
  return s.empty() ? std::string("page") : std::string(s);
}

bool LooksLikeHTML(std::string_view text) {
  if (text.find('\0') != std::string_view::npos || !isValidUtf8(text)) return false;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  for (;;) {
    size_t start = text.find_first_not_of(" \t\r\n\f");
    text.remove_prefix(start == std::string_view::npos ? text.size() : start);
    if (!text.starts_with("<!--")) break;
    size_t end = text.find("-->", 4);
    if (end == std::string_view::npos) return false;
    text.remove_prefix(end + 3);
  }
  std::string head(text.substr(0, 16));
  for (char& c : head) c = asciiLower(c);
  static constexpr std::array<std::string_view, 6> kStarts = {"<!doctype html", "<html", "<head",
                                                              "<body",          "<meta", "<title"};
  for (auto p : kStarts) {
    if (head.starts_with(p)) return true;
  }
  return false;
}

bool isPageName(std::string_view name) {
  static const RE2 kPageName(R"([a-z0-9]+(?:-[a-z0-9]+)*-[0-9a-f]{8}\.html)");
  return RE2::FullMatch(name, kPageName);
}

bool isBlank(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (!isSpace(nextChar(text, i))) return false;
  }
  return true;
}

}  // namespace bm::htmlfile
