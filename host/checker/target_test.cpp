/*
 * Table-driven checks of the address rules: normalizeURL for typed or listed input, parseTarget
 * for redirect targets that get no scheme added, checkTarget over hand-built parts, and
 * resolveReference for links. Refused inputs must fail with code invalidUrl, and every assertion
 * streams its input so a broken row can be found.
 */
#include "checker/target.h"

#include <gtest/gtest.h>

#include "checker/guard.h"

namespace bm::checker {
namespace {

// One normalizeURL row; extraPort comes last so most rows can leave it at 0, which allows no port
// beyond 80 and 443.
struct NormCase {
  const char* in;
  bool anyPort;
  const char* want;    // normalised text, or nullptr when refused
  int extraPort = 0;  // the one port allowed beside the web ports
};

TEST(NormalizeURL, Table) {
  const NormCase cases[] = {
      {"example.com", false, "https://example.com/"},
      {"  example.com/shop \n", false, "https://example.com/shop"},
      {"http://example.com", false, "http://example.com/"},
      {"HTTPS://example.com/a?b=1", false, "https://example.com/a?b=1"},
      {"https://example.com/a#contact", false, "https://example.com/a"},
      {"example.com#", false, "https://example.com/"},
      {"https://example.com:80/", false, "https://example.com:80/"},
      {"http://example.com:443/", false, "http://example.com:443/"},
      {"https://example.com:080/", false, "https://example.com:80/"},
      {"example.com:443", false, "https://example.com:443/"},
      {"http://example.com:8080/", true, "http://example.com:8080/"},
      {"http://127.0.0.1:18789/harbour", false, "http://127.0.0.1:18789/harbour", 18789},
      {"127.0.0.1:18789", false, "https://127.0.0.1:18789/", 18789},
      {"https://example.com:443/", false, "https://example.com:443/", 18789},
      {"http://[2606:4700::1111]/", false, "http://[2606:4700::1111]/"},
      // numeric spellings come out as the address that will be dialled
      {"https://2130706433/", false, "https://127.0.0.1/"},
      {"https://0x7f.1/", false, "https://127.0.0.1/"},
      // refused
      {"", false, nullptr},
      {" \t\n", false, nullptr},
      {"http://example.com:8080/", false, nullptr},
      {"example.com:8443", false, nullptr},
      {"https://example.com:1/", false, nullptr},
      {"https://user@example.com/", false, nullptr},
      {"https://user:pw@example.com/", false, nullptr},
      {"https://:pw@example.com/", false, nullptr},
      {"https://@example.com/", false, nullptr},
      {"https://evil.example\\@good.example/", false, nullptr},
      {"https://a;o=1@example.com/", false, nullptr},
      {"ftp://example.com/", false, nullptr},
      {"file:///etc/passwd", false, nullptr},
      {"gopher://example.com/", false, nullptr},
      {"javascript:alert(1)", false, nullptr},
      {"mailto:shop@example.com", false, nullptr},
      {"https://", false, nullptr},
      {"https://exa mple.com/", false, nullptr},
      {"https://example.com:99999/", false, nullptr},
      {"http://127.0.0.1:18790/", false, nullptr, 18789},
      {"http://127.0.0.1:8080/", false, nullptr, 18789},
  };
  for (const auto& c : cases) {
    auto r = normalizeURL(c.in, c.anyPort, c.extraPort);
    if (c.want == nullptr) {
      // When this assertion fails r holds a value, so r->text is readable in the message.
      ASSERT_FALSE(r) << c.in << " -> " << r->text;
      EXPECT_EQ(r.error().code, code::invalidUrl) << c.in;
    } else {
      // Likewise, a failure here means r holds an error, so r.error() is readable.
      ASSERT_TRUE(r) << c.in << ": " << r.error().message;
      EXPECT_EQ(r->text, c.want) << c.in;
    }
  }
}

// Every rule break, even empty input, carries the one message also used for refused redirects.
TEST(NormalizeURL, RuleBreaksSayNonWebAddress) {
  for (const char* in : {"", "https://@example.com/", "ftp://example.com/", "example.com:8080"}) {
    auto r = normalizeURL(in, false);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error().message, "redirect to a non-web address") << in;
  }
}

// The parts stay as parsed: the IPv6 host loses its brackets, the host keeps its letter case, and
// the port is empty when the address names none.
TEST(NormalizeURL, PartsForHostLockAndDial) {
  auto r = normalizeURL("http://[2606:4700::1111]:443/x#y", false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->scheme, "http");
  EXPECT_EQ(r->host, "2606:4700::1111");
  EXPECT_EQ(r->port, "443");

  r = normalizeURL("Shop.Example.com", false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->host, "Shop.Example.com");
  EXPECT_EQ(r->port, "");
}

// parseTarget puts no scheme in front, so a bare host is refused here though normalizeURL accepts
// it, and a fragment does not stop a target from passing.
TEST(ParseTarget, RedirectTargetsFollowTheSameRules) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://example.com/next", true},
      {"http://example.com:80/next#frag", true},
      {"https://example.com:8443/", false},
      {"ftp://example.com/", false},
      {"javascript:alert(1)", false},
      {"https://u@example.com/", false},
      // a redirect target is never given a scheme by us
      {"example.com/next", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseTarget(c.url, false).has_value(), c.ok) << c.url;
  }
  // an embedded NUL would cut the text handed to the parser
  EXPECT_FALSE(parseTarget(std::string_view("https://example.com/\0", 21), false));
}

// The rules alone: the scheme is compared exactly, so "HTTPS" fails here though normalizeURL
// accepts that spelling, and neither anyPort nor extraPort lifts the user-information rule.
TEST(CheckTarget, OverParts) {
  // Leaves text and asciiHost empty, which checkTarget never reads.
  auto parts = [](std::string scheme, std::string host, std::string port, bool userInfo = false) {
    TargetUrl t;
    t.scheme = std::move(scheme);
    t.host = std::move(host);
    t.port = std::move(port);
    t.userInfo = userInfo;
    return t;
  };
  struct Case {
    TargetUrl url;
    bool anyPort;
    bool ok;
    int extraPort = 0;
  } cases[] = {
      {parts("https", "example.com", ""), false, true},
      {parts("http", "example.com", "443"), false, true},
      {parts("https", "example.com", "8443"), false, false},
      {parts("https", "example.com", "8443"), true, true},
      {parts("https", "", ""), false, false},
      {parts("ws", "example.com", ""), false, false},
      {parts("HTTPS", "example.com", ""), false, false},
      {parts("https", "example.com", "", true), true, false},
      {parts("http", "example.com", "18789"), false, true, 18789},
      {parts("http", "example.com", "80"), false, true, 18789},
      {parts("http", "example.com", "18788"), false, false, 18789},
      {parts("https", "example.com", "18789", true), false, false, 18789},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checkTarget(c.url, c.anyPort, c.extraPort).has_value(), c.ok)
        << c.url.scheme << "://" << c.url.host << ":" << c.url.port;
  }
}

// A refused reference becomes "" through value_or, so an empty want means failure. The ftp row
// resolves because scheme checks belong to checkTarget, while the javascript row already fails
// inside resolveReference.
TEST(ResolveReference, RedirectTargets) {
  struct Case {
    const char* base;
    const char* ref;
    const char* want;  // empty: refused
  } cases[] = {
      {"https://a.test/x/y", "//b.test/z", "https://b.test/z"},
      {"https://a.test/x/y", "../w", "https://a.test/w"},
      {"https://a.test/x/y", "?n=1", "https://a.test/x/y?n=1"},
      {"https://a.test/", "/a b", "https://a.test/a%20b"},
      {"https://a.test/", "ftp://a.test/f", "ftp://a.test/f"},  // parses; the URL rules refuse it
      {"https://[::1]/", "/robots.txt", "https://[::1]/robots.txt"},
      {"https://a.test/", "javascript:alert(1)", ""},
  };
  // The scheme-relative "//b.test/z" takes https from the base, and the space in "/a b" comes out
  // as %20.
  for (const auto& c : cases) {
    auto r = resolveReference(c.base, c.ref);
    EXPECT_EQ(r.value_or(""), c.want) << c.base << " + " << c.ref;
  }
}

}  // namespace
}  // namespace bm::checker
