/*
 * Reads a response's headers for three things: the technology headers from a fixed list, the names
 * of the cookies set, and the security facts. Every lookup goes through firstHeader, which matches
 * names case-insensitively after trimming and returns the first match's value, trimmed. The
 * returned views point into the caller's header strings.
 */
#include "checker/headers.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "checker/page.h"
#include "checker/text_rules.h"

namespace bm::checker {
namespace {

// The headers that name a server, framework, host or cache, in the order the
// interface lists them and spelled as it shows them.
constexpr std::array<std::string_view, 24> kKept = {
    "Server",         "x-powered-by",        "x-generator",          "x-drupal-cache",
    "x-drupal-dynamic-cache", "x-shopify-stage", "x-shopid",         "x-wix-request-id",
    "x-served-by",    "x-cache",             "via",                  "x-varnish",
    "cf-ray",         "cf-cache-status",     "x-vercel-id",          "x-nf-request-id",
    "x-github-request-id", "x-litespeed-cache", "x-turbo-charged-by", "x-pingback",
    "link",           "x-amz-cf-id",         "x-squarespace-frontend", "x-hubspot-correlation-id",
};

// Cap passed to cutText for kept header values and X-Robots-Tag. The tests show it counts
// characters, not bytes.
constexpr size_t kMaxHeaderChars = 200;
// Cookie names longer than this are dropped whole rather than cut.
constexpr size_t kMaxCookieNameBytes = 64;

// Only A–Z are folded; every other byte, including non-ASCII, must match exactly.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Blanks around a field value are not part of it.
std::string_view trimOws(std::string_view s) {
  // Also strips CR and LF, in case a header line keeps its line ending.
  auto ows = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && ows(s.front())) s.remove_prefix(1);
  while (!s.empty() && ows(s.back())) s.remove_suffix(1);
  return s;
}

// Absent and empty become the same empty view, so an empty first value hides any later one with
// the same name.
std::string_view valueOf(const ResponseHeaders& headers, std::string_view name) {
  return firstHeader(headers, name).value_or(std::string_view());
}

}  // namespace

// Only the stored name is trimmed; `name` is expected bare. The first match wins even when its
// value is empty.
std::optional<std::string_view> firstHeader(const ResponseHeaders& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (equalsIgnoreCase(trimOws(n), name)) return trimOws(v);
  }
  return std::nullopt;
}

// Walking kKept rather than the headers gives list order and the listed spelling. For example,
// "SERVER: nginx" is stored as ("Server", "nginx"). Both lists are cleared first, so a second call
// replaces rather than appends.
void keepHeaders(SiteSource& record, const ResponseHeaders& headers) {
  record.headers.clear();
  for (std::string_view name : kKept) {
    std::string_view value = valueOf(headers, name);
    if (!value.empty()) record.headers.emplace_back(name, cutText(value, kMaxHeaderChars));
  }

  record.cookies.clear();
  for (const auto& [n, v] : headers) {
    if (!equalsIgnoreCase(trimOws(n), "set-cookie")) continue;
    // With no '=', find gives npos and substr keeps the whole text as the name.
    std::string_view cookie = v;
    // A cookie without "=" is all name.
    std::string_view name = text::trim(cookie.substr(0, cookie.find('=')));
    if (name.empty() || name.size() > kMaxCookieNameBytes) continue;
    if (std::find(record.cookies.begin(), record.cookies.end(), name) != record.cookies.end()) {
      continue;
    }
    record.cookies.emplace_back(name);
  }
  // Byte order puts uppercase before '_' before lowercase: Z, _ga, a, b.
  std::sort(record.cookies.begin(), record.cookies.end());
}

// Splits on ';', trims each directive, skips those without '=' or with another name, then strips
// quotes from both ends of the number.
int64_t hstsMaxAge(std::string_view value) {
  while (!value.empty()) {
    size_t semi = value.find(';');
    std::string_view part = text::trim(value.substr(0, semi));
    // With no ';' left, this part is the last one and the loop ends after it.
    value = semi == std::string_view::npos ? std::string_view() : value.substr(semi + 1);

    size_t eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    if (!equalsIgnoreCase(text::trim(part.substr(0, eq)), "max-age")) continue;

    std::string_view number = text::trim(part.substr(eq + 1));
    while (!number.empty() && number.front() == '"') number.remove_prefix(1);
    while (!number.empty() && number.back() == '"') number.remove_suffix(1);
    int64_t seconds = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), seconds);
    // Only the first max-age counts, even when it cannot be read.
    if (ec != std::errc() || end != number.data() + number.size() || number.empty()) return 0;
    // from_chars accepts a leading '-', so "-5" parses and is then clamped to 0.
    return seconds > 0 ? seconds : 0;
  }
  return 0;
}

SecurityFacts securityFacts(const ResponseHeaders& headers, bool https) {
  SecurityFacts f;
  // HSTS counts only over https, and only with a positive max-age.
  if (https) {
    f.hstsMaxAge = hstsMaxAge(valueOf(headers, "Strict-Transport-Security"));
    f.hsts = f.hstsMaxAge > 0;
  }
  std::string_view csp = valueOf(headers, "Content-Security-Policy");
  f.csp = !csp.empty();
  // A frame-ancestors directive anywhere in the policy, in any case, counts as framing protection
  // too.
  f.frameOptions = !valueOf(headers, "X-Frame-Options").empty() ||
                   text::asciiLower(csp).find("frame-ancestors") != std::string::npos;
  // The whole trimmed value must be "nosniff", so "nosniff, nosniff" is false.
  f.noSniff = equalsIgnoreCase(text::trim(valueOf(headers, "X-Content-Type-Options")), "nosniff");
  f.referrerPolicy = !valueOf(headers, "Referrer-Policy").empty();
  f.xRobotsTag = cutText(text::trim(valueOf(headers, "X-Robots-Tag")), kMaxHeaderChars);
  return f;
}

}  // namespace bm::checker
