#include "checker/target.h"

#include <curl/curl.h>
#include <idn2.h>

#include <memory>

#include "checker/guard.h"
#include "checker/text_rules.h"

namespace bm::checker {
namespace {

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

std::unexpected<Error> nonWeb() { return fail(code::invalidUrl, kNonWebAddress); }

// Reads one part; `present` is false when the URL has none.
std::string part(CURLU* u, CURLUPart which, bool* present = nullptr) {
  char* out = nullptr;
  CURLUcode rc = curl_url_get(u, which, &out, 0);
  if (present) *present = rc == CURLUE_OK;
  std::string s = out ? out : "";
  curl_free(out);
  return s;
}

// The host as DNS knows it: an internationalised name in punycode. Done
// here from UTF-8 rather than by curl, whose conversion depends on the
// process locale. Empty when the name cannot be converted.
std::string asciiHostName(const std::string& host) {
  bool ascii = true;
  for (unsigned char c : host) ascii = ascii && c < 0x80;
  if (ascii) return host;
  char* out = nullptr;
  int rc = idn2_to_ascii_8z(host.c_str(), &out, IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK) rc = idn2_to_ascii_8z(host.c_str(), &out, IDN2_TRANSITIONAL);
  std::string converted = rc == IDN2_OK && out ? out : "";
  idn2_free(out);
  return converted;
}

// The parts of an absolute URL, whether or not the URL rules accept them.
Result<TargetUrl> parseParts(CURLU* u, std::string_view url) {
  if (url.find('\0') != std::string_view::npos) return nonWeb();
  std::string s(url);
  // Non-web schemes must parse so that they are refused by our own rule with
  // our own words, not by whatever curl happens to support.
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    return fail(code::invalidUrl, std::string("cannot read the address: ") + curl_url_strerror(rc));
  }
  bool hasUser = false, hasPassword = false, hasOptions = false;
  part(u, CURLUPART_USER, &hasUser);
  part(u, CURLUPART_PASSWORD, &hasPassword);
  part(u, CURLUPART_OPTIONS, &hasOptions);
  TargetUrl t;
  t.userInfo = hasUser || hasPassword || hasOptions;
  t.scheme = part(u, CURLUPART_SCHEME);
  t.host = part(u, CURLUPART_HOST);
  t.port = part(u, CURLUPART_PORT);
  if (t.host.size() >= 2 && t.host.front() == '[' && t.host.back() == ']') {
    t.host = t.host.substr(1, t.host.size() - 2);
  }
  t.asciiHost = asciiHostName(t.host);
  t.text = part(u, CURLUPART_URL);
  return t;
}

Result<TargetUrl> parse(CURLU* u, std::string_view url, bool anyPort, int extraPort) {
  auto t = parseParts(u, url);
  if (!t) return t;
  if (auto st = checkTarget(*t, anyPort, extraPort); !st) return std::unexpected(st.error());
  return t;
}

}  // namespace

Status checkTarget(const TargetUrl& url, bool anyPort, int extraPort) {
  // Any user part, even an empty one, makes the address mean something other
  // than what a reader of it sees.
  if (url.userInfo) return nonWeb();
  if (url.scheme != "http" && url.scheme != "https") return nonWeb();
  if (url.host.empty()) return nonWeb();
  if (!anyPort && !url.port.empty() && url.port != "80" && url.port != "443" &&
      (extraPort == 0 || url.portNumber() != extraPort)) {
    return nonWeb();
  }
  return {};
}

int TargetUrl::portNumber() const {
  if (!port.empty()) {
    int n = 0;
    for (char c : port) n = n * 10 + (c - '0');
    return n;
  }
  return scheme == "https" ? 443 : 80;
}

Result<std::string> resolveReference(std::string_view base, std::string_view ref) {
  Url u(curl_url());
  if (!u) return fail(code::invalidUrl, "cannot read the address: out of memory");
  std::string b(base), r(ref);
  if (b.find('\0') != std::string::npos || r.find('\0') != std::string::npos) return nonWeb();
  if (curl_url_set(u.get(), CURLUPART_URL, b.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return nonWeb();
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, r.c_str(),
                              CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE);
  if (rc != CURLUE_OK) return nonWeb();
  return part(u.get(), CURLUPART_URL);
}

std::string TargetUrl::fetchText() const {
  if (asciiHost == host || asciiHost.empty()) return text;
  Url u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_HOST, asciiHost.c_str(), 0) != CURLUE_OK) {
    return text;
  }
  return part(u.get(), CURLUPART_URL);
}

Result<TargetUrl> parseUrl(std::string_view url) {
  Url u(curl_url());
  if (!u) return fail(code::invalidUrl, "cannot read the address: out of memory");
  return parseParts(u.get(), url);
}

Result<TargetUrl> parseTarget(std::string_view url, bool anyPort, int extraPort) {
  Url u(curl_url());
  if (!u) return fail(code::invalidUrl, "cannot read the address: out of memory");
  return parse(u.get(), url, anyPort, extraPort);
}

Result<TargetUrl> normalizeURL(std::string_view text, bool anyPort, int extraPort) {
  text = text::trim(text);  // listings and pasted text often carry no-break spaces
  if (text.empty()) return nonWeb();
  std::string s(text);
  if (s.find("://") == std::string::npos) s.insert(0, "https://");

  Url u(curl_url());
  if (!u) return fail(code::invalidUrl, "cannot read the address: out of memory");
  auto t = parse(u.get(), s, anyPort, extraPort);
  if (!t) return t;
  // The parser already gives an empty path as "/".
  if (curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) {
    return fail(code::invalidUrl, "cannot read the address");
  }
  t->text = part(u.get(), CURLUPART_URL);
  return t;
}

}  // namespace bm::checker
