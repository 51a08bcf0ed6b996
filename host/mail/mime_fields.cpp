/*
 * Reads Content-Type and Content-Disposition values in two independent passes. A small scanner
 * reads the leading type/subtype or disposition token and accepts it only when the end of the
 * value or a ';' follows. Everything after the first ';' goes to GMime's parameter-list parser.
 * Because the two passes do not depend on each other, the parameters are still read when the word
 * is unreadable.
 */
#include "mail/mime_fields.h"

#include <gmime/gmime.h>

#include "mail/charset.h"
#include "mail/text.h"

namespace bm::mail {
namespace {

bool isTokenChar(char c) {
  auto u = static_cast<unsigned char>(c);
  // Controls, space, DEL and bytes above 126 are never token characters, and the tspecials are
  // excluded next.
  if (u <= 32 || u >= 127) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

size_t skipBlank(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  return i;
}

size_t token(std::string_view s, size_t i) {
  while (i < s.size() && isTokenChar(s[i])) ++i;
  return i;
}

void readParams(std::string_view rest, FieldValue& out) {
  if (rest.empty()) return;
  ensureGmime();
  // GMime takes a NUL-terminated string, so embedded NUL bytes are turned into spaces to keep the
  // rest of the parameters from being cut off.
  std::string z(rest);
  for (char& c : z) {
    if (c == '\0') c = ' ';
  }
  GMimeParamList* list = g_mime_param_list_parse(nullptr, z.c_str());
  if (!list) return;
  int n = g_mime_param_list_length(list);
  for (int i = 0; i < n; ++i) {
    GMimeParam* p = g_mime_param_list_get_parameter_at(list, i);
    const char* name = g_mime_param_get_name(p);
    const char* value = g_mime_param_get_value(p);
    // Nameless parameters are dropped and a null value becomes empty. Names are lower-cased so
    // that lookups through param() match whatever case the mail used.
    if (name) out.params.emplace_back(asciiLower(name), value ? value : "");
  }
  g_object_unref(list);
}

// The part after the first ";", where the parameters are.
std::string_view afterSemicolon(std::string_view value) {
  size_t semi = value.find(';');
  // With no ';' the result is an empty view, and readParams returns at once.
  return semi == std::string_view::npos ? std::string_view() : value.substr(semi + 1);
}

}  // namespace

const std::string* FieldValue::param(std::string_view name) const {
  for (const auto& [n, v] : params) {
    // The comparison is exact, so callers must pass lower-case names.
    if (n == name) return &v;
  }
  return nullptr;
}

FieldValue parseContentType(std::string_view value) {
  FieldValue out;
  size_t i = skipBlank(value, 0);
  size_t typeEnd = token(value, i);
  size_t slash = skipBlank(value, typeEnd);
  if (typeEnd > i && slash < value.size() && value[slash] == '/') {
    size_t sub = skipBlank(value, slash + 1);
    size_t subEnd = token(value, sub);
    size_t after = skipBlank(value, subEnd);
    // For example, "text / html ; charset=x" gives "text/html". "text/html extra" leaves the word
    // empty because the next byte after the subtype is not ';'.
    if (subEnd > sub && (after == value.size() || value[after] == ';')) {
      out.word = asciiLower(value.substr(i, typeEnd - i)) + "/" + asciiLower(value.substr(sub, subEnd - sub));
    }
  }
  readParams(afterSemicolon(value), out);
  return out;
}

FieldValue parseDisposition(std::string_view value) {
  FieldValue out;
  size_t i = skipBlank(value, 0);
  size_t end = token(value, i);
  size_t after = skipBlank(value, end);
  // For example, "ATTACHMENT; filename=x" gives the word "attachment".
  if (end > i && (after == value.size() || value[after] == ';')) {
    out.word = asciiLower(value.substr(i, end - i));
  }
  readParams(afterSemicolon(value), out);
  return out;
}

}  // namespace bm::mail
