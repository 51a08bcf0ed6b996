/*
 * Text helpers for the gateway: percent-escaping for query strings and form bodies, a quoting
 * routine that renders arbitrary bytes as a readable quoted string, and conversion between JSON
 * and Request or Response. quote relies on a strict UTF-8 decoder and a printable test.
 * requestFromJson uses quote to show parameter names in its messages.
 */
#include <fmt/format.h>

#include <algorithm>

#include "osm/gateway.h"

namespace bm::osm {
namespace {

// Decodes one strict UTF-8 sequence at s[i]; returns its length, 0 if invalid.
size_t decodeOne(std::string_view s, size_t i, char32_t& cp) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  // The lead byte fixes the length: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3 and 11110xxx 4. A stray
  // continuation byte or 0xF8 and above gives 0, and the bounds check runs before any continuation
  // byte is read.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // Rejects overlong forms, values past U+10FFFF and surrogates. For example, C0 80 decodes to 0,
  // which is below the two-byte minimum 0x80, so it is invalid.
  static constexpr char32_t minFor[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < minFor[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool printable(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp >= 0x80 && cp <= 0xA0) return false;  // C1 controls and the no-break space
  if (cp == 0xAD || cp == 0xFEFF || (cp >= 0x200B && cp <= 0x200F) || cp == 0x2028 || cp == 0x2029) return false;
  return true;
}

}  // namespace

// Keeps only A–Z, a–z, 0–9 and -_.~, turns space into '+' and writes every other byte as %XX in
// upper case. So "A & B" becomes "A+%26+B", and a two-byte UTF-8 character becomes two escapes.
std::string queryEscape(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3 / 2);
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Sorts by name only, so {b=1, a=x, b=0} encodes as "a=x&b=1&b=0". No pairs give an empty string.
std::string formEncode(std::vector<std::pair<std::string, std::string>> pairs) {
  // Stable: a repeated name keeps the order its values were given in.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += queryEscape(name);
    out += '=';
    out += queryEscape(value);
  }
  return out;
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    size_t n = decodeOne(s, i, cp);
    // An invalid byte is shown as \xNN on its own and decoding resumes at the next byte, so one
    // bad lead byte cannot swallow the valid text after it.
    if (n == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (printable(cp)) {
          out.append(s.substr(i, n));
        } else if (cp < 0x80) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
        } else {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
        }
    }
    i += n;
  }
  out += '"';
  return out;
}

Result<Request> requestFromJson(const Json& j) {
  if (!j.is_object()) return fail(invalidRequest("the request must be an object"));
  Request r;
  auto text = [&](const char* key, std::string& into) -> Status {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return {};
    if (!it->is_string()) return fail(invalidRequest(fmt::format("{} must be text", key)));
    into = it->get<std::string>();
    return {};
  };
  if (auto s = text("service", r.service); !s) return fail(s.error());
  if (auto it = j.find("endpoint"); it != j.end() && !it->is_null()) {
    // This check comes first so a value above INT64_MAX gets a range message instead of being read
    // as int64_t. Non-integer numbers fall through to the whole-number error.
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      return fail(invalidRequest("endpoint is out of range"));
    }
    if (it->is_number_integer()) {
      r.endpoint = it->get<int64_t>();
    } else {
      return fail(invalidRequest("endpoint must be a whole number"));
    }
  }
  if (auto s = text("path", r.path); !s) return fail(s.error());
  if (auto s = text("body", r.body); !s) return fail(s.error());
  if (auto it = j.find("params"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) return fail(invalidRequest("params must be an object"));
    for (const auto& [name, value] : it->items()) {
      if (!value.is_string()) return fail(invalidRequest(fmt::format("parameter {} must be text", quote(name))));
      r.params[name] = value.get<std::string>();
    }
  }
  return r;
}

OrderedJson toJson(const Response& r) {
  OrderedJson j;
  j["status"] = r.status;
  j["body"] = r.body;
  j["retryAfter"] = r.retryAfter;
  // Only error is optional; status, body, retryAfter and host are always written.
  if (!r.error.empty()) j["error"] = r.error;
  j["host"] = r.host;
  return j;
}

}  // namespace bm::osm
