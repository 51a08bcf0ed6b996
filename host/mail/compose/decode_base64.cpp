/*
 * Decodes Base64 text into bytes, accepting a data-URL prefix, white space anywhere and missing
 * padding. Each alphabet has a lookup table that maps a character to its 6-bit value or to -1.
 * decodeBase64 picks one table per call and shifts the values into an accumulator, writing out a
 * byte whenever 8 bits are ready.
 */
#include "mail/compose/decode_base64.h"

#include <array>
#include <cstdint>

namespace bm::mail {

namespace {

using Table = std::array<int8_t, 256>;

constexpr Table makeTable(bool urlSafe) {
  Table t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = static_cast<int8_t>(i);
    t['a' + i] = static_cast<int8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<int8_t>(52 + i);
  t[urlSafe ? '-' : '+'] = 62;
  t[urlSafe ? '_' : '/'] = 63;
  return t;
}

constexpr Table kStandard = makeTable(false);
constexpr Table kUrlSafe = makeTable(true);

std::string_view withoutDataPrefix(std::string_view text) {
  if (text.size() <= 4 || !text.starts_with("data:")) return text;
  size_t comma = text.find(',');
  return comma == std::string_view::npos ? text : text.substr(comma + 1);
}

}  // namespace

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
  text = withoutDataPrefix(text);
  // Trailing "=" go after the white space does, so both go together here.
  size_t end = text.size();
  while (end > 0 && (isSpace(text[end - 1]) || text[end - 1] == '=')) --end;
  text = text.substr(0, end);
  // One '-' or '_' anywhere selects the URL-safe table, where '+' and '/' map to -1 and so fail
  // the whole text.
  const int8_t* table = (text.find_first_of("-_") != std::string_view::npos ? kUrlSafe : kStandard).data();
  // Written through a pointer: attachments run to tens of megabytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  char* o = out.data();
  uint32_t bits = 0;
  int have = 0;
  size_t count = 0;
  for (const char* p = text.data(), *e = p + text.size(); p != e; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (isSpace(static_cast<char>(c))) continue;
    int v = table[c];
    // An '=' inside the text also ends here, since only trailing ones were stripped.
    if (v < 0) return std::nullopt;
    ++count;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    have += 6;
    // Example: "TWE" gives 19, 22 and 4. After 12 bits the top 8 make 'M', after 18 bits 8 more
    // make 'a', and the last 2 bits are dropped.
    if (have >= 8) {
      have -= 8;
      *o++ = static_cast<char>((bits >> have) & 0xFF);
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
  // One character left over carries fewer than 8 bits: no byte ends there.
  if (count % 4 == 1) return std::nullopt;
  return out;
}

}  // namespace bm::mail
