/*
 * Tests the header helpers, plus the hostname comparison SameSite. Each table row streams its
 * input or name so a failure identifies itself.
 */
#include "checker/headers.h"

#include <gtest/gtest.h>

#include <string>

#include "checker/same_site.h"

namespace bm::checker {
namespace {

TEST(SameSite, Table) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"example.com", "example.com", true},
      {"Example.COM", "example.com", true},
      {"EXAMPLE.COM.", "www.example.com", true},
      {"www.example.com", "example.com.", true},
      {" example.com ", "example.com", true},
      {"shop.example.com", "example.com", false},
      {"www.shop.example.com", "shop.example.com", true},
      {"www2.example.com", "example.com", false},
      {"www.www.example.com", "example.com", false},  // only one "www." is forgiven
      {"example.com..", "example.com", false},         // only one trailing dot
      {"example.com", "example.org", false},
      {"", "", false},
      {"", "example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameSite(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// Content-Type and Set-Cookie are not on the kept list. The first X-Powered-By value wins. The
// padded "server" is trimmed and renamed "Server". The empty X-Generator hides "Drupal 10". The
// result follows list order, not arrival order.
TEST(KeepHeaders, KeptNamesInListOrderWithFirstValue) {
  SiteSource r;
  keepHeaders(r, {
                     {"Content-Type", "text/html"},
                     {"via", "1.1 varnish"},
                     {"X-POWERED-BY", "PHP/8.2"},
                     {"x-powered-by", "Express"},
                     {"server", "  nginx  "},
                     {"X-Generator", ""},  // empty first value hides a later one
                     {"x-generator", "Drupal 10"},
                     {"Link", "<https://example.com/wp-json/>; rel=\"https://api.w.org/\""},
                     {"X-Hubspot-Correlation-Id", "abc"},
                     {"Set-Cookie", "a=1"},
                 });
  std::vector<std::pair<std::string, std::string>> want = {
      {"Server", "nginx"},
      {"x-powered-by", "PHP/8.2"},
      {"via", "1.1 varnish"},
      {"link", "<https://example.com/wp-json/>; rel=\"https://api.w.org/\""},
      {"x-hubspot-correlation-id", "abc"},
  };
  EXPECT_EQ(r.headers, want);
}

TEST(KeepHeaders, LongValueIsCutTo200Characters) {
  struct Case {
    std::string value;
    std::string want;
  };
  const std::string e = "\u00e9";  // two bytes, one character
  std::string e200, e199;
  for (int i = 0; i < 200; ++i) e200 += e;
  for (int i = 0; i < 199; ++i) e199 += e;
  const Case cases[] = {
      {std::string(300, 'a'), std::string(199, 'a') + "\u2026"},
      {std::string(200, 'a'), std::string(200, 'a')},
      {std::string(201, 'a'), std::string(199, 'a') + "\u2026"},
      {e200, e200},  // counted in characters, not bytes
      {e200 + "x", e199 + "\u2026"},
      // the kept part is trimmed before the mark
      {std::string(198, 'a') + " " + std::string(10, 'b'), std::string(198, 'a') + "\u2026"},
  };
  for (const auto& c : cases) {
    SiteSource r;
    keepHeaders(r, {{"Server", c.value}});
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0].second, c.want) << c.value.size();
  }
}

TEST(KeepHeaders, Cookies) {
  struct Case {
    const char* name;
    std::vector<std::string> setCookies;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"same name three times", {"sid=1; Path=/", "sid=2", " sid =3"}, {"sid"}},
      {"no equals keeps the trimmed text", {"  flag  ", "flag"}, {"flag"}},
      {"sorted in byte order", {"b=1", "a=1", "Z=1", "_ga=1"}, {"Z", "_ga", "a", "b"}},
      {"empty names skipped", {"=1", "  =2", "", "x=1"}, {"x"}},
      {"64 bytes kept, 65 skipped", {std::string(64, 'k') + "=1", std::string(65, 'l') + "=1"},
       {std::string(64, 'k')}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    // A Server header is always present, so the cookie result does not hinge on there being no
    // other headers.
    ResponseHeaders h = {{"Server", "x"}};
    for (const auto& v : c.setCookies) h.emplace_back("set-cookie", v);
    SiteSource r;
    keepHeaders(r, h);
    EXPECT_EQ(r.cookies, c.want) << c.name;
  }
}

// INT64_MAX is the largest value that parses; one digit more overflows to 0.
TEST(HstsMaxAge, Table) {
  struct Case {
    const char* value;
    int64_t want;
  };
  const Case cases[] = {
      {"max-age=31536000", 31536000},
      {"max-age=\"31536000\"; includeSubDomains", 31536000},
      {"includeSubDomains; MAX-AGE = 600 ; preload", 600},
      {"max-age=0", 0},
      {"max-age=-5", 0},
      {"max-age=abc", 0},
      {"max-age=", 0},
      {"max-age=12x", 0},
      {"max-age=99999999999999999999999", 0},  // beyond 64 bits
      {"max-age=bad; max-age=600", 0},         // only the first max-age counts
      {"max-age", 0},
      {"includeSubDomains", 0},
      {"", 0},
      {"max-age=9223372036854775807", INT64_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(hstsMaxAge(c.value), c.want) << c.value;
}

TEST(SecurityFacts, Table) {
  struct Case {
    const char* name;
    ResponseHeaders headers;
    bool https;
    SecurityFacts want;
  };
  // `with` starts from a default SecurityFacts and applies the setter, so each row names only the
  // fields that differ from the defaults.
  SecurityFacts none;
  auto with = [](auto set) {
    SecurityFacts f;
    set(f);
    return f;
  };
  const Case cases[] = {
      {"nothing", {}, true, none},
      {"hsts over https",
       {{"strict-transport-security", "max-age=\"31536000\"; includeSubDomains"}},
       true,
       with([](SecurityFacts& f) {
         f.hsts = true;
         f.hstsMaxAge = 31536000;
       })},
      {"hsts ignored over http", {{"Strict-Transport-Security", "max-age=31536000"}}, false, none},
      {"hsts max-age 0", {{"Strict-Transport-Security", "max-age=0"}}, true, none},
      {"frame-ancestors in the policy",
       {{"Content-Security-Policy", "default-src 'self'; Frame-Ancestors 'none'"}},
       true,
       with([](SecurityFacts& f) {
         f.csp = true;
         f.frameOptions = true;
       })},
      {"policy without frame-ancestors", {{"Content-Security-Policy", "default-src 'self'"}}, true,
       with([](SecurityFacts& f) { f.csp = true; })},
      {"blank policy", {{"Content-Security-Policy", "  "}}, true, none},
      {"x-frame-options", {{"X-Frame-Options", "SAMEORIGIN"}}, true,
       with([](SecurityFacts& f) { f.frameOptions = true; })},
      {"nosniff any case, trimmed", {{"x-content-type-options", " NoSniff "}}, true,
       with([](SecurityFacts& f) { f.noSniff = true; })},
      {"nosniff with more", {{"X-Content-Type-Options", "nosniff, nosniff"}}, true, none},
      {"referrer policy", {{"Referrer-Policy", "no-referrer"}}, true,
       with([](SecurityFacts& f) { f.referrerPolicy = true; })},
      {"x-robots-tag trimmed", {{"X-Robots-Tag", "  noindex, nofollow "}}, false,
       with([](SecurityFacts& f) { f.xRobotsTag = "noindex, nofollow"; })},
      {"x-robots-tag cut", {{"X-Robots-Tag", std::string(250, 'n')}}, false,
       with([](SecurityFacts& f) { f.xRobotsTag = std::string(199, 'n') + "\u2026"; })},
  };
  for (const auto& c : cases) {
    SecurityFacts got = securityFacts(c.headers, c.https);
    // The two structs are compared through their toJson output rather than field by field.
    EXPECT_EQ(toJson(got), toJson(c.want)) << c.name;
    // httpRedirect is checked separately because securityFacts never sets it.
    EXPECT_EQ(got.httpRedirect, "") << c.name;
  }
}

}  // namespace
}  // namespace bm::checker
