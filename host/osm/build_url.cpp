/*
 * Turns a gateway Request into the URL of one upstream endpoint, refusing anything its tables do
 * not allow. BuildURL picks a base URL by service name and index, then branches: tool services go
 * through buildToolURL, which checks each parameter against that service's rule table and
 * form-encodes the ones that pass; overpass only has its body checked and gets the bare base;
 * photon picks a sub-path and checks names and lengths. Every refusal is an invalidRequest error
 * with a detail text, and the first failing check decides it.
 */
#include <curl/curl.h>
#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>

#include "osm/gateway.h"

namespace bm::osm {
namespace {

using namespace std::chrono_literals;

using Rule = std::function<bool(std::string_view)>;
using RuleTable = std::map<std::string, Rule, std::less<>>;

// RE2::FullMatch must cover the whole value, so text that matches only in part is refused.
bool full(std::string_view v, const RE2& re) { return RE2::FullMatch(re2::StringPiece(v.data(), v.size()), re); }

// Dot-separated labels of 1 to 63 characters, each starting with a letter, digit or underscore,
// with an optional final dot: "_dmarc.example.com." passes, "a..b" fails on its empty label, and a
// 64-character label fails the {0,62} bound. Callers limit the overall length.
const RE2& hostNameRe() {
  static const RE2 re(R"(^[A-Za-z0-9_](?:[A-Za-z0-9_-]{0,62})(?:\.[A-Za-z0-9_](?:[A-Za-z0-9_-]{0,62}))*\.?$)");
  return re;
}

bool oneOf(std::string_view v, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

constexpr size_t kMaxURL = 2048;

// The authority between "//" and the path, without user or port; the URL
// parser would read "http:///x" as the host "x".
std::string_view authorityHost(std::string_view v) {
  size_t start = v.find("://");
  if (start == std::string_view::npos) return {};
  std::string_view auth = v.substr(start + 3);
  auth = auth.substr(0, auth.find_first_of("/?#"));
  if (size_t at = auth.rfind('@'); at != std::string_view::npos) auth.remove_prefix(at + 1);
  // A bracketed literal keeps its colons, and any port after the bracket; otherwise the first ':'
  // starts the port.
  if (!auth.starts_with('[')) auth = auth.substr(0, auth.find(':'));
  return auth;
}

// Only http or https URLs of at most kMaxURL bytes, with no NUL and a non-empty authority, pass.
// Only the verdict is used: the caller sends the text as written, not curl's parsed form.
bool webURL(std::string_view v) {
  if (v.size() > kMaxURL || v.find('\0') != std::string_view::npos) return false;
  if (authorityHost(v).empty()) return false;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(v).c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK) return false;
  auto part = [&](CURLUPart p) {
    char* s = nullptr;
    std::string out;
    if (curl_url_get(u.get(), p, &s, 0) == CURLUE_OK && s) out = s;
    curl_free(s);
    return out;
  };
  std::string scheme = part(CURLUPART_SCHEME);
  return (scheme == "http" || scheme == "https") && !part(CURLUPART_HOST).empty();
}

// Either a full URL, judged by webURL, or a bare "host/path" whose host must be a valid name with
// at least one dot: "example.com/shop" passes, "localhost/x" does not.
bool siteRef(std::string_view v) {
  if (v.find("://") != std::string_view::npos) return webURL(v);
  if (v.size() > kMaxURL) return false;
  std::string_view host = v.substr(0, v.find('/'));
  return full(host, hostNameRe()) && host.find('.') != std::string_view::npos;
}

// The sign is stripped before std::from_chars, which does not take '+', and applied again
// afterwards. A magnitude past int64_t makes from_chars report out of range, so
// "99999999999999999999" is refused instead of wrapping; "1e3" already fails the pattern.
bool decimalIn(std::string_view v, int64_t lo, int64_t hi) {
  static const RE2 re(R"(^[+-]?[0-9]+$)");
  if (!full(v, re)) return false;
  bool neg = v.front() == '-';
  if (v.front() == '+' || v.front() == '-') v.remove_prefix(1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size()) return false;  // too many digits
  if (neg) n = -n;
  return n >= lo && n <= hi;
}

// The compiled RE2 sits in a shared_ptr, so every copy of the returned function shares one
// pattern. The length cap is checked first and can refuse what the pattern alone would allow.
Rule matches(const char* pattern, size_t maxBytes = SIZE_MAX) {
  auto re = std::make_shared<RE2>(pattern);
  return [re, maxBytes](std::string_view v) { return v.size() <= maxBytes && full(v, *re); };
}

// The words are copied into owned strings because the initializer_list's array does not outlive
// the call that built the rule.
Rule exactly(std::initializer_list<std::string_view> set) {
  std::vector<std::string> words(set.begin(), set.end());
  return [words](std::string_view v) { return std::find(words.begin(), words.end(), v) != words.end(); };
}

// Each comma-separated item must be one of the four words, in upper case; an empty item fails, so
// both "" and "PERFORMANCE," are refused.
bool categories(std::string_view v) {
  size_t start = 0;
  while (true) {
    size_t comma = v.find(',', start);
    std::string_view item = v.substr(start, comma == std::string_view::npos ? v.npos : comma - start);
    if (!oneOf(item, {"PERFORMANCE", "ACCESSIBILITY", "BEST_PRACTICES", "SEO"})) return false;
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

bool dnsType(std::string_view v) {
  // The upper-case copy is only compared; the value is still sent as written, e.g. "mx".
  std::string upper(v);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return oneOf(upper, {"A", "AAAA", "CNAME", "MX", "NS", "TXT", "CAA", "SOA"});
}

// For each tool service, the parameter names it allows and the rule for each value. The table is
// built once on first use and never freed, so it stays usable during static destruction;
// std::less<> lets lookups take a string_view.
const std::map<std::string, RuleTable, std::less<>>& toolRules() {
  static const auto* rules = [] {
    auto* t = new std::map<std::string, RuleTable, std::less<>>;
    Rule timestamp = matches(R"(^\d{1,14}$)");
    // At most 40 bytes overall, on top of the pattern's 60-character limit after ':'.
    Rule collapse = matches(R"(^!?[a-z]+(:[A-Za-z0-9.*/_-]{1,60})?$)", 40);
    (*t)["pagespeed"] = {
        {"url", webURL},
        {"strategy", exactly({"mobile", "desktop"})},
        {"category", categories},
        {"locale", matches(R"(^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})?$)")},
        {"key", matches(R"(^AIza[A-Za-z0-9_-]{35}$)")},
    };
    (*t)["dns"] = {
        {"name", [](std::string_view v) { return v.size() <= 253 && full(v, hostNameRe()); }},
        {"type", dnsType},
    };
    (*t)["wayback"] = {
        {"url", siteRef},
        {"output", exactly({"json"})},
        {"fl", matches(R"(^[a-z]+(,[a-z]+)*$)", 80)},
        {"collapse", collapse},
        {"filter", matches(R"(^!?[a-z]+(:[A-Za-z0-9.*/_-]{1,60})?$)", 80)},
        {"limit", [](std::string_view v) { return decimalIn(v, -100000, 100000); }},
        {"from", timestamp},
        {"to", timestamp},
        {"fastLatest", exactly({"true", "false"})},
        {"matchType", exactly({"exact", "prefix", "host", "domain"})},
    };
    (*t)["wayback-available"] = {
        {"url", siteRef},
        {"timestamp", timestamp},
    };
    return t;
  }();
  return *rules;
}

const std::vector<std::string_view>& photonNames() {
  static const std::vector<std::string_view> names = {
      "q", "limit", "lang", "lat", "lon", "zoom", "location_bias_scale", "bbox", "osm_tag", "layer"};
  return names;
}

// Bytes per Photon value: 300 pass, 301 are refused.
constexpr size_t kMaxPhotonValue = 300;

// Unicode white space, so a query of no-break spaces counts as empty too.
bool allSpace(std::string_view s) {
  // An empty string counts as blank, which refuses an empty Overpass query.
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      ++i;
      continue;
    }
    auto at = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
    size_t n = 0;
    if (at("\xC2\x85") || at("\xC2\xA0")) {
      n = 2;
    } else if (at("\xE1\x9A\x80") || at("\xE2\x80\xA8") || at("\xE2\x80\xA9") || at("\xE2\x80\xAF") ||
               at("\xE2\x81\x9F") || at("\xE3\x80\x80")) {
      n = 3;
    } else if (at("\xE2\x80") && i + 2 < s.size() && static_cast<unsigned char>(s[i + 2]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 2]) <= 0x8A) {
      n = 3;  // U+2000 to U+200A
    }
    // Any other byte, including the start of an unlisted character or a cut-off sequence, makes
    // the text not blank.
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Every value is checked before any required parameter, so a bad value is reported even when a
// required one is also missing. Parameters go out in req.params order, which the tests show sorted
// by name.
Result<std::string> buildToolURL(const std::string& base, const Request& req, const RuleTable& rules) {
  static const RE2 nameRe("^[A-Za-z_]+$");
  std::vector<std::pair<std::string, std::string>> query;
  for (const auto& [name, value] : req.params) {
    auto rule = rules.find(name);
    if (rule == rules.end() || !full(name, nameRe)) {
      return fail(invalidRequest(fmt::format("{} parameter {} not allowed", req.service, quote(name))));
    }
    if (!rule->second(value)) {
      return fail(invalidRequest(fmt::format("{} parameter {} has an unexpected value", req.service, quote(name))));
    }
    // "PERFORMANCE,SEO" becomes category=PERFORMANCE&category=SEO, in the given order; the rule
    // has already refused empty items.
    if (req.service == "pagespeed" && name == "category") {
      size_t start = 0;
      for (size_t comma; (comma = value.find(',', start)) != std::string::npos; start = comma + 1) {
        query.emplace_back(name, value.substr(start, comma - start));
      }
      query.emplace_back(name, value.substr(start));
    } else {
      query.emplace_back(name, value);
    }
  }
  // An empty value has already failed its rule, so in practice this catches a parameter that is
  // absent.
  auto has = [&](const char* name) {
    auto it = req.params.find(name);
    return it != req.params.end() && !it->second.empty();
  };
  if (req.service == "dns" && !has("name")) return fail(invalidRequest("DNS needs a name"));
  if (req.service == "pagespeed" && !has("url")) return fail(invalidRequest("PageSpeed needs a url"));
  if ((req.service == "wayback" || req.service == "wayback-available") && !has("url")) {
    return fail(invalidRequest("the Internet Archive needs a url"));
  }
  return base + "?" + formEncode(std::move(query));
}

}  // namespace

Error invalidRequest() { return Error(code::osmInvalidRequest, kInvalidRequest); }

// kInvalidRequest followed by ": " and the detail.
Error invalidRequest(std::string_view detail) {
  return Error(code::osmInvalidRequest, std::string(kInvalidRequest) + ": " + std::string(detail));
}

// A Request's endpoint indexes its service's list: overpass takes 0 to 2, dns 0 to 1, the others
// only 0.
const Endpoints& defaultEndpoints() {
  static const Endpoints table = {
      {"photon", {"https://photon.komoot.io"}},
      {"overpass",
       {"https://overpass-api.de/api/interpreter", "https://overpass.kumi.systems/api/interpreter",
        "https://overpass.private.coffee/api/interpreter"}},
      {"pagespeed", {"https://www.googleapis.com/pagespeedonline/v5/runPagespeed"}},
      {"dns", {"https://cloudflare-dns.com/dns-query", "https://dns.google/resolve"}},
      {"wayback", {"https://web.archive.org/cdx/search/cdx"}},
      {"wayback-available", {"https://archive.org/wayback/available"}},
  };
  return table;
}

// One duration and one number per service, the numbers in binary multiples: 16 << 20 is 16,777,216
// and 256 << 10 is 262,144.
const LimitTable& defaultLimits() {
  static const LimitTable table = {
      {"photon", {10s, 1 << 20}},       {"overpass", {45s, 16 << 20}}, {"pagespeed", {100s, 24 << 20}},
      {"dns", {8s, 256 << 10}},         {"wayback", {45s, 8 << 20}},   {"wayback-available", {20s, 64 << 10}},
  };
  return table;
}

bool isMapService(std::string_view s) { return s == "photon" || s == "overpass"; }
bool isToolService(std::string_view s) { return toolRules().contains(s); }

Result<std::string> BuildURL(const Request& req, const Endpoints& endpoints) {
  auto list = endpoints.find(req.service);
  // A negative index, or one at or past the list's end, gets the same message as an unknown
  // service.
  if (list == endpoints.end() || req.endpoint < 0 || req.endpoint >= static_cast<int64_t>(list->second.size())) {
    return fail(invalidRequest(fmt::format("unknown service or endpoint {} #{}", quote(req.service), req.endpoint)));
  }
  const std::string& base = list->second[static_cast<size_t>(req.endpoint)];
  if (auto rules = toolRules().find(req.service); rules != toolRules().end()) {
    return buildToolURL(base, req, rules->second);
  }
  if (req.service == "overpass") {
    // The size counts the body as given, with no trimming. Overpass takes nothing from path or
    // params.
    if (req.body.size() > kMaxOverpassQuery || allSpace(req.body)) {
      return fail(invalidRequest("empty or oversized Overpass query"));
    }
    return base;
  }
  if (req.service == "photon") {
    std::string sub;
    // Exact match: "API" and "../x" are refused; "/api/" keeps its trailing slash and "/reverse"
    // has none.
    if (req.path.empty() || req.path == "api") {
      sub = "/api/";
    } else if (req.path == "reverse") {
      sub = "/reverse";
    } else {
      return fail(invalidRequest(fmt::format("unknown Photon path {}", quote(req.path))));
    }
    std::vector<std::pair<std::string, std::string>> query;
    for (const auto& [name, value] : req.params) {
      const auto& allowed = photonNames();
      if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
        return fail(invalidRequest(fmt::format("Photon parameter {} not allowed", quote(name))));
      }
      if (value.size() > kMaxPhotonValue) {
        return fail(invalidRequest(fmt::format("Photon parameter {} too long", quote(name))));
      }
      query.emplace_back(name, value);
    }
    if (query.empty()) return base + sub;
    return base + sub + "?" + formEncode(std::move(query));
  }
  // Reached only for a service that has endpoints in the table but fits none of the branches
  // above; the default table has none.
  return fail(invalidRequest(fmt::format("unknown service {}", quote(req.service))));
}

}  // namespace bm::osm
