// The checker against real servers in the test's own private network. The
// fixture sites listen on 127.0.0.2, the one address the checker under test
// admits; canaries on 127.0.0.1 and ::1 prove that nothing else is dialled.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "base/clock.h"
#include "base/json.h"
#include "checker/checker.h"
#include "testing/fixture_site.h"
#include "testing/test_certs.h"

namespace bm::checker {
namespace {

using namespace std::chrono_literals;
using testing::Canary;
using testing::FixtureSite;
using testing::LeafSpec;
using testing::Response;
using testing::TestCa;

// The one address the checker admits. Every fixture name resolves here unless a test sets other
// answers.
constexpr const char* kSiteAddr = "127.0.0.2";

// Answers from a table, and counts the lookups of each name so a test can
// give a different answer the second time (a rebinding name server).
class ScriptedResolver : public Resolver {
 public:
  void set(const std::string& host, std::vector<std::vector<std::string>> answers) {
    std::lock_guard lock(mu_);
    answers_[host] = std::move(answers);
    calls_[host] = 0;
  }
  Result<std::vector<std::string>> resolve(const ContextPtr&, std::string_view host) override {
    std::lock_guard lock(mu_);
    auto it = answers_.find(std::string(host));
    // An unknown name fails as a DNS error, which nowhere.test relies on.
    if (it == answers_.end()) return fail(code::dns, "no such host name");
    // Each lookup moves that name's counter on, and after the last answer the last one repeats. So
    // {{a},{b}} answers a the first time and b every time after that.
    size_t n = calls_[it->first]++;
    return it->second[std::min(n, it->second.size() - 1)];
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::vector<std::vector<std::string>>> answers_;
  std::map<std::string, size_t> calls_;
};

class CheckerNet : public ::testing::Test {
 protected:
  void SetUp() override {
    // Replaces the clock's starting value before any checker exists, so cache ages count from the
    // moment the test starts.
    clock_.set(SystemClock::instance().nowMs());  // certificates are dated by the real clock
    // Canaries listen on both loopback addresses on both web ports. TearDown fails the test if any
    // connection reached them.
    for (const char* addr : {"127.0.0.1", "::1"}) {
      for (uint16_t port : {80, 443}) ASSERT_TRUE(canary_.listen(addr, port).has_value()) << addr << ":" << port;
    }
    ASSERT_TRUE(site_.listen(kSiteAddr, 80).has_value());
    ASSERT_TRUE(site_.listenTls(kSiteAddr, 443).has_value());
  }
  void TearDown() override {
    site_.stop();
    // Stopping the site first means no late fetch can slip in after the canary count is read.
    EXPECT_EQ(canary_.accepted(), 0u) << "a fetch reached a loopback address";
  }

  // A host served by the fixture, with a valid certificate.
  FixtureSite::Host& host(const std::string& name, std::optional<testing::CertKey> cert = std::nullopt) {
    // The name resolves to the fixture address on every lookup. The certificate defaults to a leaf
    // for that name from the test authority.
    resolver_->set(name, {{kSiteAddr}});
    return site_.host(name).certificate(cert ? *cert : ca_.leaf(LeafSpec{name}));
  }

  Checker& checker() {
    // Built on first use, so a test can set resolver answers and routes before the first call.
    // Tests that need other options build their own Checker.
    if (!checker_) checker_ = std::make_unique<Checker>(options());
    return *checker_;
  }
  CheckerOptions options() {
    // These options trust only the test authority, admit only the fixture address, and let the
    // manual clock drive the cache.
    CheckerOptions o;
    o.version = "1.0.0";
    o.rootsPem = ca_.pem();
    o.resolver = resolver_;
    o.admitted = parseIp(kSiteAddr);
    o.clock = &clock_;
    return o;
  }
  ContextPtr ctx() { return Context::background(); }

  TestCa ca_;
  FixtureSite site_;
  Canary canary_;
  std::shared_ptr<ScriptedResolver> resolver_ = std::make_shared<ScriptedResolver>();
  ManualClock clock_{1'734'000'000'000};
  std::unique_ptr<Checker> checker_;
};

// ---- The address guard ----------------------------------------------------

TEST_F(CheckerNet, NamesAnsweredWithNonPublicAddressesAreNeverDialled) {
  // Loopback, private, shared, link-local and unique-local addresses, plus IPv6 forms that embed
  // or map IPv4 addresses. Each must be blocked under both schemes.
  const char* addrs[] = {"127.0.0.1", "10.1.2.3", "100.64.0.1", "169.254.169.254", "::1",
                         "fd00::1", "64:ff9b::a00:1", "2002:a00:1::", "::ffff:192.168.1.1"};
  for (const char* addr : addrs) {
    resolver_->set("evil.test", {{addr}});
    for (const char* scheme : {"http", "https"}) {
      SiteFacts f = checker().Check(ctx(), std::string(scheme) + "://evil.test/" + addr);
      EXPECT_EQ(f.error, "blocked") << scheme << " " << addr;
      EXPECT_FALSE(f.ok);
    }
  }
}

TEST_F(CheckerNet, NumericHostsForLocalAddressesAreBlocked) {
  // Numeric hosts that a URL parser may read as loopback or unspecified addresses: decimal, octal,
  // hex, short dotted forms, IPv4-mapped and IPv4-compatible IPv6, and a zoned link-local address.
  const char* urls[] = {"http://0/",          "http://0.0.0.0/",        "http://2130706433/",
                        "http://0177.0.0.1/", "http://0x7f.1/",         "https://127.1/",
                        "http://[::ffff:7f00:1]/", "http://[::127.0.0.1]/", "http://[::1]/",
                        "http://[fe80::1%25lo]/"};
  for (const char* url : urls) {
    EXPECT_EQ(checker().Check(ctx(), url).error, "blocked") << url;
  }
}

TEST_F(CheckerNet, RedirectsToLocalAddressesAreBlocked) {
  // Each redirect leads somewhere non-public, either by a literal address or by a name that
  // resolves to a private address. The check must be made again at every hop.
  const char* targets[] = {"http://127.0.0.1/", "https://[::1]/", "http://0x7f.1/", "http://10.0.0.1/",
                           "http://169.254.169.254/latest/meta-data/", "http://inside.test/"};
  resolver_->set("inside.test", {{"192.168.1.10"}});
  auto& h = host("hop.test");
  for (size_t i = 0; i < std::size(targets); ++i) {
    h.route("/r" + std::to_string(i), Response::redirect(targets[i]));
    EXPECT_EQ(checker().Check(ctx(), "https://hop.test/r" + std::to_string(i)).error, "blocked") << targets[i];
  }
}

TEST_F(CheckerNet, ARebindingNameIsJudgedAtEveryHop) {
  host("rebind.test").route("/", Response::redirect("/next")).route("/next", Response::html("<title>x</title>"));
  // The first lookup gives the fixture address and every later one gives loopback. The redirect's
  // hop resolves again, is blocked, and only the first request reaches the server.
  resolver_->set("rebind.test", {{kSiteAddr}, {"127.0.0.1"}});
  EXPECT_EQ(checker().Check(ctx(), "https://rebind.test/").error, "blocked");
  EXPECT_EQ(site_.requests("rebind.test").size(), 1u);
}

TEST_F(CheckerNet, AMixedAnswerDialsOnlyThePublicAddress) {
  host("mixed.test").route("/", Response::html("<title>Mixed</title>"));
  // The non-public answers are dropped and the remaining public address is dialled; the canaries
  // confirm that loopback was not.
  resolver_->set("mixed.test", {{"127.0.0.1", "::1", kSiteAddr}});
  SiteFacts f = checker().Check(ctx(), "https://mixed.test/");
  EXPECT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.title, "Mixed");
}

TEST_F(CheckerNet, ProxySettingsInTheEnvironmentAreIgnored) {
  host("direct.test").route("/", Response::html("<title>Direct</title>"));
  const char* vars[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"};
  // The proxy variables point at a canary. If they were honoured, the canary would count an
  // accepted connection and TearDown would fail.
  for (const char* v : vars) setenv(v, "http://127.0.0.1:80", 1);
  SiteFacts https = checker().Check(ctx(), "https://direct.test/");
  SiteFacts http = checker().Check(ctx(), "http://direct.test/");
  // Unset before the expectations, so a failed check cannot leave them set for later tests.
  for (const char* v : vars) unsetenv(v);
  EXPECT_TRUE(https.ok) << https.error;
  EXPECT_TRUE(http.ok) << http.error;
}

// ---- URL rules and redirects ------------------------------------------------

TEST_F(CheckerNet, AddressesAreNormalisedBeforeFetching) {
  host("plain.test").route("/", Response::html("<title>Home</title>"));
  // A bare name with spaces and a fragment becomes an https URL with a root path and no fragment,
  // and it is fetched once with the checker's User-Agent and Accept headers.
  SiteFacts f = checker().Check(ctx(), "  plain.test#top ");
  EXPECT_EQ(f.url, "https://plain.test/");
  EXPECT_EQ(f.finalUrl, "https://plain.test/");
  EXPECT_TRUE(f.ok);
  ASSERT_EQ(site_.requests("plain.test").size(), 1u);
  const testing::Request req = site_.requests("plain.test")[0];
  EXPECT_TRUE(req.tls);
  EXPECT_EQ(req.header("User-Agent"), "Brindlemoor/1.0.0 (desktop app)");
  EXPECT_EQ(req.header("Accept"), "text/html,application/xhtml+xml;q=0.9,*/*;q=0.5");
  EXPECT_EQ(req.header("Accept-Language"), "en;q=0.8, fr;q=0.6, *;q=0.3");
}

TEST_F(CheckerNet, NoBreakSpacesAroundAnAddressAreTrimmed) {
  host("plain.test").route("/", Response::html("<title>Home</title>"));
  // A no-break space on each side is trimmed like an ASCII space.
  SiteFacts f = checker().Check(ctx(), "\u00a0plain.test\u00a0");
  EXPECT_EQ(f.url, "https://plain.test/");
  EXPECT_TRUE(f.ok) << f.error;
}

TEST_F(CheckerNet, InternationalNamesAreLookedUpInTheirDnsForm) {
  // Whatever the process locale: curl's own conversion needs one.
  host("xn--bcher-kva.test").route("/", Response::html("<title>B\u00fccher</title>"));
  // The request must arrive under the DNS form of the name and carry that form as SNI.
  SiteFacts f = checker().Check(ctx(), "https://b\u00fccher.test/");
  EXPECT_TRUE(f.ok) << f.error;
  ASSERT_EQ(site_.requests("xn--bcher-kva.test").size(), 1u);
  EXPECT_EQ(site_.requests("xn--bcher-kva.test")[0].sni, "xn--bcher-kva.test");
}

TEST_F(CheckerNet, BadAddressesFetchNothing) {
  // Empty or blank input, a port other than the defaults, any user part (even an empty one), a
  // scheme that is not http or https, and a backslash before an @ are all refused before any
  // fetch.
  const char* inputs[] = {"", "   ", "http://plain.test:8080/", "https://user@plain.test/", "https://@plain.test/",
                          "ftp://plain.test/", "https://evil.test\\@plain.test/"};
  host("plain.test").route("/", Response::html("x"));
  for (const char* in : inputs) {
    SiteFacts f = checker().Check(ctx(), in);
    EXPECT_EQ(f.error, "invalid_url") << in;
  }
  EXPECT_EQ(site_.requests().size(), 0u);
  EXPECT_EQ(checker().cached(), 0u) << "bad input is not cached";
}

TEST_F(CheckerNet, ARedirectEndsAtItsHeaders) {
  host("slowhop.test")
      .route("/ok", Response::html("<title>ok</title>"))
      .route("/nowhere", Response::redirect(""))
      .route("/spaces", Response::redirect("   "));
  // The root's redirect has a body that is sent slowly. The check must follow the target as soon
  // as the headers arrive instead of reading that body.
  site_.host("slowhop.test").route("/", testing::Handler([](const testing::Request&) {
    Response r = Response::redirect("/ok");
    r.body = std::string(100, 'x');
    return r.trickled(1, 500ms);
  }));
  auto start = std::chrono::steady_clock::now();
  SiteFacts f = checker().Check(ctx(), "https://slowhop.test/");
  EXPECT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.finalUrl, "https://slowhop.test/ok");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "the redirect's slow body was read";
  // A redirect whose target is empty or blank is not followed; its 302 is the final answer and is
  // reported as http.
  for (const char* path : {"/nowhere", "/spaces"}) {
    SiteFacts none = checker().Check(ctx(), std::string("https://slowhop.test") + path);
    EXPECT_EQ(none.error, "http") << path << ": a redirect without a target is the answer";
    EXPECT_EQ(none.status, 302) << path;
  }
}

TEST_F(CheckerNet, TrailersAreNotHeaders) {
  // A chunked body ends with trailer fields. None of them may show up among the headers or the
  // cookies.
  host("trailer.test").route("/", Response::html("5\r\n<p>x\n\r\n0\r\nX-Powered-By: FromTrailer\r\n"
                                                 "Set-Cookie: trail=1\r\n\r\n")
                                          .header("Transfer-Encoding", "chunked")
                                          .header("Trailer", "X-Powered-By, Set-Cookie"));
  SiteSource s = checker().Source(ctx(), "https://trailer.test/");
  EXPECT_EQ(s.status, 200) << s.error;
  for (const auto& [name, value] : s.headers) EXPECT_NE(value, "FromTrailer") << name;
  EXPECT_TRUE(s.cookies.empty());
}

TEST_F(CheckerNet, RedirectRules) {
  auto& h = host("chain.test");
  h.route("/port", Response::redirect("https://chain.test:8443/"))
      .route("/ftp", Response::redirect("ftp://chain.test/"))
      .route("/js", Response::redirect("javascript:alert(1)"))
      .route("/user", Response::redirect("https://me@chain.test/"));
  site_.redirectChain("chain.test", "/five", 5, Response::html("<title>end</title>"));
  site_.redirectChain("chain.test", "/six", 6, Response::html("<title>end</title>"));
  struct Case {
    const char* path;
    const char* error;
  } cases[] = {{"/port", "invalid_url"}, {"/ftp", "invalid_url"}, {"/js", "invalid_url"},
               {"/user", "invalid_url"}, {"/five0", ""},          {"/six0", "redirects"}};
  for (const auto& c : cases) {
    SiteFacts f = checker().Check(ctx(), std::string("https://chain.test") + c.path);
    EXPECT_EQ(f.error, c.error) << c.path;
  }
  // The fifth redirect of the chain lands on five5, which becomes the final URL.
  EXPECT_EQ(checker().Check(ctx(), "https://chain.test/five0").finalUrl, "https://chain.test/five5");
}

// ---- Home-page facts over the wire ----------------------------------------

TEST_F(CheckerNet, CheckReportsThePage) {
  host("shop.test")
      .route("/", Response::html("<html><head><title>Shop &amp; Co</title>"
                                 "<meta name=viewport content='width = device-width'></head>"
                                 "<body>&copy; 2019 - 2024 <a href='https://calendly.com/x'>Book now</a></body></html>"))
      .route("/missing", Response::html("<title>Not here</title>", 404))
      .route("/json", Response::text("{\"a\":\"<html>\"}").header("Content-Type", "application/json"))
      .route("/big", Response::html(testing::htmlOfSize(3 << 20)));
  SiteFacts f = checker().Check(ctx(), "https://shop.test/");
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.status, 200);
  EXPECT_TRUE(f.https);
  EXPECT_TRUE(f.certValid);
  EXPECT_EQ(f.title, "Shop & Co");
  EXPECT_TRUE(f.viewport);
  EXPECT_GE(f.copyrightYear, 2024);
  EXPECT_EQ(f.booking, (std::vector<std::string>{"Booking link", "Calendly"}));

  // A 404 is reported as http with its status, and its page is not parsed, so the title stays
  // empty.
  SiteFacts missing = checker().Check(ctx(), "https://shop.test/missing");
  EXPECT_EQ(missing.error, "http");
  EXPECT_EQ(missing.status, 404);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.title, "");

  EXPECT_EQ(checker().Check(ctx(), "https://shop.test/json").error, "not_html");

  // A 3 MiB page is cut at the default maxBytes of 2 MiB and still parsed, so it is ok and marked
  // truncated.
  SiteFacts big = checker().Check(ctx(), "https://shop.test/big");
  EXPECT_TRUE(big.ok);
  EXPECT_TRUE(big.truncated);
  EXPECT_EQ(big.bytes, 2 << 20);
}

TEST_F(CheckerNet, CertificateTrouble) {
  host("expired.test", ca_.leaf(LeafSpec::expired({"expired.test"}))).route("/", Response::html("<title>Old</title>"));
  host("self.test", testing::selfSigned(LeafSpec{"self.test"})).route("/", Response::html("<title>Self</title>"));
  host("wrong.test", ca_.leaf(LeafSpec{"other.test"})).route("/", Response::html("<title>Wrong</title>"));
  host("legacy.test").tlsVersions(testing::TlsVersion::v1_0, testing::TlsVersion::v1_0);
  site_.host("legacy.test").route("/", Response::html("<title>Legacy</title>"));
  // Expired, self-signed and wrong-name certificates fail verification and the unverified retry
  // fetches the page, so each check is ok but certValid is false.
  for (const char* name : {"expired.test", "self.test", "wrong.test"}) {
    SiteFacts f = checker().Check(ctx(), std::string("https://") + name + "/");
    EXPECT_TRUE(f.ok) << name << " " << f.error;
    EXPECT_TRUE(f.https) << name;
    EXPECT_FALSE(f.certValid) << name;
  }
  // A server limited to TLS 1.0 still verifies; the old version alone does not make the
  // certificate invalid.
  SiteFacts legacy = checker().Check(ctx(), "https://legacy.test/");
  EXPECT_TRUE(legacy.ok) << legacy.error;
  EXPECT_TRUE(legacy.certValid);
}

TEST_F(CheckerNet, TheSystemRootsDoNotTrustTheTestAuthority) {
  host("shop.test").fallback(Response::html("<title>Shop</title>"));
  CheckerOptions o = options();
  // An empty rootsPem falls back to the system's roots, which lack the test authority. The URLs
  // differ on each pass, so the second check is not answered from the cache.
  o.rootsPem.clear();
  Checker c(o);
  for (int i = 0; i < 2; ++i) {
    SiteFacts f = c.Check(ctx(), "https://shop.test/" + std::to_string(i));
    EXPECT_TRUE(f.ok) << f.error;
    EXPECT_FALSE(f.certValid);
  }
  // The fixture's own checker, which trusts the test authority, accepts the same site.
  EXPECT_TRUE(checker().Check(ctx(), "https://shop.test/").certValid);
}

TEST_F(CheckerNet, TransportFailuresHaveTheirWords) {
  host("stall.test").route("/", Response::html("").stalled());
  host("slowbody.test").route("/", Response::html(std::string(4000, 'a')).trickled(100, 300ms));
  host("reset.test").route("/", Response::html("x").resetConnection());
  host("hugeheaders.test").route("/", Response::html("x").header("X-Pad", std::string(70000, 'p')));
  resolver_->set("closed.test", {{"127.0.0.3"}});
  CheckerOptions o = options();
  // A short limit keeps the stall cases quick; each must still end within five seconds.
  o.timeout = 1500ms;
  o.admitted = std::nullopt;
  o.allowPrivate = true;  // 127.0.0.3 has no listener: a refused connection
  Checker quick(o);
  struct Case {
    const char* url;
    const char* error;
  } cases[] = {{"https://stall.test/", "timeout"},       {"https://nowhere.test/", "dns"},
               {"https://closed.test/", "refused"},      {"https://reset.test/", "network"},
               {"https://hugeheaders.test/", "network"}, {"http://stall.test:443/", "network"}};
  // The cases cover a stalled answer, an unknown name, a closed port, a reset, headers too large
  // to accept, and plain http sent to a TLS listener. Each must map to its own word.
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    SiteFacts f = quick.Check(ctx(), c.url);
    EXPECT_EQ(f.error, c.error) << c.url;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.url << " ran past its limit";
  }
  // Bytes that arrived before the limit are the page.
  SiteFacts slow = quick.Check(ctx(), "https://slowbody.test/");
  EXPECT_TRUE(slow.ok) << slow.error;
  EXPECT_GT(slow.bytes, 0);
  EXPECT_LT(slow.bytes, 4000);
  // Lets the held responses go before TearDown stops the site.
  site_.release();
}

TEST_F(CheckerNet, PlainHttpOnTheTlsPortIsATlsFailure) {
  FixtureSite plain;
  // A plain-HTTP server listens on the TLS port at a second address, which this checker admits
  // instead of the usual one.
  ASSERT_TRUE(plain.listen("127.0.0.4", 443).has_value());
  plain.host("plain443.test").route("/", Response::html("x"));
  resolver_->set("plain443.test", {{"127.0.0.4"}});
  CheckerOptions o = options();
  o.admitted = parseIp("127.0.0.4");
  Checker c(o);
  SiteFacts f = c.Check(ctx(), "https://plain443.test/");
  // Both handshakes fail, so even the retry fails. The error is tls, and https reflects the scheme
  // that was asked for.
  EXPECT_EQ(f.error, "tls");
  EXPECT_TRUE(f.https);
}

TEST_F(CheckerNet, AnAdmittedPortReachesTheFixtureThereAndNothingElse) {
  // A fixture server on a port of its own, as the try-out program's website
  // farm has; the same address's web ports and the rest of loopback on that
  // port stay out of reach.
  constexpr uint16_t kPort = 18789;
  FixtureSite farm;
  ASSERT_TRUE(farm.listen(kSiteAddr, kPort).has_value());
  ASSERT_TRUE(canary_.listen("127.0.0.1", kPort).has_value());
  farm.host("farm.test")
      .route("/", Response::html("<title>Harbour Dental</title>"))
      .route("/to-web-port", Response::redirect("http://farm.test/"))
      .route("/to-other-port", Response::redirect("http://farm.test:18790/"));
  host("farm.test").fallback(Response::html("<title>web port</title>"));
  resolver_->set("loop.test", {{"127.0.0.1"}});
  CheckerOptions o = options();
  o.admittedPort = kPort;
  Checker c(o);

  // The admitted address on the admitted port is reached normally.
  SiteFacts f = c.Check(ctx(), "http://farm.test:18789/");
  EXPECT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.title, "Harbour Dental");
  struct Case {
    const char* url;
    const char* error;
  } cases[] = {{"http://farm.test/", "blocked"},
               {"https://farm.test/", "blocked"},
               {"http://farm.test:18789/to-web-port", "blocked"},
               {"http://farm.test:18789/to-other-port", "invalid_url"},
               {"http://farm.test:18790/", "invalid_url"},
               {"http://loop.test:18789/", "blocked"}};
  for (const auto& k : cases) EXPECT_EQ(c.Check(ctx(), k.url).error, k.error) << k.url;
  EXPECT_EQ(site_.requests("farm.test").size(), 0u) << "the admitted address was reached on a web port";
}

// ---- Scheduling and the cache ---------------------------------------------

TEST_F(CheckerNet, OneHostAtATimeAndFourOperationsAtOnce) {
  // Answers are held back until release(), so what the server sees open at
  // one moment is exactly what the checker lets run.
  for (int i = 0; i < 5; ++i) host("h" + std::to_string(i) + ".test").route("/", Response::html("<title>t</title>").stalled());
  std::vector<std::future<SiteSource>> runs;
  Checker& c = checker();
  auto source = [&](std::string url) {
    runs.push_back(std::async(std::launch::async, [&c, url] { return c.Source(Context::background(), url); }));
  };
  source("https://h0.test/");
  ASSERT_TRUE(site_.waitForOpen(1, 5s));
  // The queued h0 request takes a slot and then waits for h0's host lock.
  source("https://h0.test/");  // waits for h0 while holding a slot
  source("https://h1.test/");
  source("https://h2.test/");
  // Four slots are now held: the first h0, the second h0 waiting, h1 and h2. Only three
  // connections are open.
  ASSERT_TRUE(site_.waitForOpen(3, 5s));
  source("https://h3.test/");  // no slot left
  source("https://h4.test/");
  std::this_thread::sleep_for(300ms);
  // Still three connections after a pause: the queued h0 has not connected, and h3 and h4 have no
  // slot.
  EXPECT_EQ(site_.open(), 3u);
  EXPECT_EQ(site_.maxOpen("h0.test"), 1u);
  EXPECT_EQ(site_.requests("h3.test").size() + site_.requests("h4.test").size(), 0u);
  site_.release();
  for (auto& r : runs) EXPECT_TRUE(r.get().ok);
  // Once released, the queued h0 runs too, so h0 serves two requests in all.
  EXPECT_EQ(site_.requests("h0.test").size(), 2u);
}

TEST_F(CheckerNet, FiveHostsRunFourAtATime) {
  for (int i = 0; i < 5; ++i) host("f" + std::to_string(i) + ".test").route("/", Response::html("<title>t</title>").stalled());
  std::vector<std::future<SiteSource>> runs;
  Checker& c = checker();
  for (int i = 0; i < 5; ++i) {
    runs.push_back(std::async(std::launch::async, [&c, i] {
      return c.Source(Context::background(), "https://f" + std::to_string(i) + ".test/");
    }));
  }
  ASSERT_TRUE(site_.waitForOpen(4, 5s));
  std::this_thread::sleep_for(300ms);
  // Of five operations started together on different hosts, four connect and the fifth waits for a
  // slot.
  EXPECT_EQ(site_.open(), 4u);
  EXPECT_EQ(site_.maxOpen(), 4u);
  site_.release();
  for (auto& r : runs) EXPECT_TRUE(r.get().ok);
}

TEST_F(CheckerNet, NoSlotBeforeTheCallerGivesUpIsATimeoutThatIsNotCached) {
  for (int i = 0; i < 4; ++i) host("busy" + std::to_string(i) + ".test").route("/", Response::html("").stalled());
  host("late.test").route("/", Response::html("<title>late</title>"));
  std::vector<std::future<SiteFacts>> hogs;
  Checker& c = checker();
  for (int i = 0; i < 4; ++i) {
    hogs.push_back(std::async(std::launch::async, [&c, i] {
      return c.Check(Context::background(), "https://busy" + std::to_string(i) + ".test/");
    }));
  }
  ASSERT_TRUE(site_.waitForOpen(4, 5s));
  // The four stalled checks hold every slot, so a context that ends in 200 ms gives up waiting for
  // one.
  auto impatient = Context::withTimeout(200ms);
  SiteFacts f = checker().Check(impatient, "https://late.test/");
  EXPECT_EQ(f.error, "timeout");
  EXPECT_EQ(site_.requests("late.test").size(), 0u);
  site_.release();
  for (auto& h : hogs) h.get();
  // Once the hogs finish, the same URL is fetched, which shows that the timeout was not cached.
  EXPECT_TRUE(checker().Check(ctx(), "https://late.test/").ok) << "the slot timeout was not remembered";
}

TEST_F(CheckerNet, CacheKeepsChecksForTenMinutes) {
  host("cache.test").route("/", Response::html("<title>c</title>")).route("/gone", Response::html("", 404));
  auto fetches = [&] { return site_.requests("cache.test").size(); };
  checker().Check(ctx(), "https://cache.test/");
  checker().Check(ctx(), "https://cache.test/gone");
  EXPECT_EQ(fetches(), 2u);
  // After nine minutes both entries, the success and the 404, are still fresh.
  clock_.advance(9 * 60 * 1000);
  // The bare name normalises to the same key as the first check.
  EXPECT_TRUE(checker().Check(ctx(), "cache.test").ok);
  EXPECT_EQ(checker().Check(ctx(), "https://cache.test/gone").error, "http") << "failures are remembered too";
  EXPECT_EQ(fetches(), 2u);
  // At ten minutes the entry's age equals cacheFor, so it is stale and the page is fetched again.
  clock_.advance(60 * 1000);
  checker().Check(ctx(), "https://cache.test/");
  EXPECT_EQ(fetches(), 3u);
}

TEST_F(CheckerNet, AFullCacheDropsExpiredThenTheOldestHalf) {
  host("many.test").fallback(Response::html("<title>m</title>"));
  CheckerOptions o = options();
  o.cacheLimit = 6;
  Checker c(o);
  auto check = [&](int i) { c.Check(ctx(), "https://many.test/" + std::to_string(i)); };
  // The entries are checked one second apart, so 0 is the oldest and 5 the newest.
  for (int i = 0; i < 6; ++i) {
    check(i);
    clock_.advance(1000);
  }
  EXPECT_EQ(c.cached(), 6u);
  check(6);  // full: the oldest 3 go
  EXPECT_EQ(c.cached(), 4u);
  size_t before = site_.requests("many.test").size();
  for (int i : {3, 4, 5, 6}) check(i);
  EXPECT_EQ(site_.requests("many.test").size(), before) << "the newest stayed";
  // 0 is fetched again and makes a fifth entry; 8 then makes six without pruning, since the cache
  // was below its limit before each insert.
  check(0);
  EXPECT_EQ(site_.requests("many.test").size(), before + 1) << "the oldest went";
  check(8);
  EXPECT_EQ(c.cached(), 6u);
  // After ten more minutes all six entries have expired, so pruning removes them before 7 is
  // added.
  clock_.advance(10 * 60 * 1000);
  check(7);  // every entry expired: only the new one stays
  EXPECT_EQ(c.cached(), 1u);
}

// ---- Page source and same-site pages --------------------------------------

TEST_F(CheckerNet, SourceKeepsHeadersCookiesAndThreeStylesheets) {
  // Only the first three stylesheet links are fetched, the alternate one included; its 404 keeps
  // it out of css, and c.css and d.css are never requested. The Server header is cut to 199
  // characters plus an ellipsis, and the 103 interim answer's Link header must not leak.
  host("src.test")
      .route("/", Response::html("<link rel=stylesheet href=/a.css><link rel='alternate stylesheet' href=/missing.css>"
                                 "<link rel=STYLESHEET href=b.css><link rel=stylesheet href=/c.css>"
                                 "<link rel=stylesheet href=/d.css><title>s</title>")
                      .header("Server", std::string(300, 's'))
                      .header("Set-Cookie", "sid=1; Path=/")
                      .header("Set-Cookie", "sid=2")
                      .header("Set-Cookie", "flag")
                      .withInterim(103, {{"Link", "</a.css>; rel=preload"}}))
      .route("/a.css", Response::text("a{}"))
      .route("/missing.css", Response::text("nope", 404))
      .route("/b.css", Response::text("b{}"))
      .route("/c.css", Response::text("c{}"))
      .route("/d.css", Response::text("d{}"));
  SiteSource s = checker().Source(ctx(), "src.test");
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(s.css, (std::vector<std::string>{"a{}", "b{}"}));
  // Only cookie names are kept, one per name.
  EXPECT_EQ(s.cookies, (std::vector<std::string>{"flag", "sid"}));
  std::map<std::string, std::string> headers(s.headers.begin(), s.headers.end());
  EXPECT_EQ(headers["Server"], std::string(199, 's') + "…");
  EXPECT_FALSE(headers.contains("link")) << "an interim answer's headers leaked";
  EXPECT_NE(s.html.find("<title>s</title>"), std::string::npos);
  EXPECT_EQ(site_.requests("src.test").size(), 4u) << "only the first three stylesheets are fetched";
}

TEST_F(CheckerNet, PagesStayOnTheirSite) {
  host("site.test")
      .route("/contact", Response::html("<title>Contact</title>"))
      .route("/away", Response::redirect("https://elsewhere.test/x"))
      .route("/down", Response::redirect("http://site.test/contact"));
  host("www.site.test").route("/about", Response::html("<title>About</title>"));
  host("elsewhere.test").route("/x", Response::html("x"));

  // A URL outside the site is refused before any request is made.
  SitePage other = checker().Page(ctx(), "https://elsewhere.test/x", "site.test");
  EXPECT_EQ(other.error, "other_site");
  EXPECT_EQ(other.finalUrl, "https://elsewhere.test/x");
  EXPECT_EQ(site_.requests().size(), 0u);

  // A www subdomain counts as the site, which is matched ignoring case and a trailing dot.
  SitePage www = checker().Page(ctx(), "https://www.site.test/about", "SITE.TEST.");
  EXPECT_TRUE(www.ok) << www.error;

  // With an empty site argument, a redirect to another host still gives other_site.
  SitePage away = checker().Page(ctx(), "https://site.test/away", "");
  EXPECT_EQ(away.error, "other_site");
  EXPECT_EQ(away.finalUrl, "https://elsewhere.test/x");

  // A redirect down from https to http on the same host also counts as leaving the site.
  SitePage down = checker().Page(ctx(), "https://site.test/down", "site.test");
  EXPECT_EQ(down.error, "other_site");

  // Leaving the site is judged before the count of redirects.
  site_.redirectChain("site.test", "/long", 5, Response::redirect("https://elsewhere.test/x"));
  // Five redirects within the site and then one off it: the last hop is refused as other_site
  // rather than as too many redirects, and elsewhere.test is never requested.
  SitePage sixth = checker().Page(ctx(), "https://site.test/long0", "site.test");
  EXPECT_EQ(sixth.error, "other_site");
  EXPECT_EQ(sixth.finalUrl, "https://elsewhere.test/x");
  EXPECT_EQ(site_.requests("elsewhere.test").size(), 0u);
}

// ---- The audit --------------------------------------------------------------

TEST_F(CheckerNet, AuditOfAWellKeptSite) {
  // An issuing authority with two organisations, which are reported joined by a comma.
  TestCa issuer("Test Issuing CA", {"Example Trust", "Second Org"});
  CheckerOptions o = options();
  o.rootsPem = issuer.pem();
  Checker c(o);
  // The leaf expires in 36 hours, so daysLeft is 1.
  auto soon = issuer.leaf(LeafSpec::expiringIn({"kept.test", "www.kept.test"}, 36h));
  host("kept.test", soon)
      .route("/s.css", Response::text("body{}"))
      .route("/robots.txt", Response::text("User-agent: *\nDisallow: /\nAllow: /$\nSitemap: https://kept.test/map.xml\n"))
      .route("/map.xml", Response::text("<?xml version='1.0'?><urlset><url><loc>a</loc></url><url><loc>b</loc></url></urlset>"));
  // Plain http on the same address answers with a redirect to https on www.
  site_.host("kept.test").route("/", testing::Handler([](const testing::Request& r) {
    // Plain http gets a 301 to https on www, which the audit reports as an https redirect.
    if (!r.tls) return Response::redirect("https://www.kept.test/", 301);
    // The HSTS max-age is quoted, frame-ancestors in a CSP counts as frame options, and nosniff is
    // sent with odd case and spaces.
    return Response::html("<title>Kept</title><link rel=stylesheet href=/s.css>")
        .header("Strict-Transport-Security", "max-age=\"31536000\"; includeSubDomains")
        .header("Content-Security-Policy", "frame-ancestors 'none'")
        .header("X-Content-Type-Options", " NoSniff ");
  }));

  SiteAudit a = c.Audit(ctx(), "https://kept.test/");
  ASSERT_TRUE(a.source.ok) << a.source.error;
  EXPECT_TRUE(a.certValid);
  ASSERT_TRUE(a.cert.has_value());
  EXPECT_EQ(a.cert->daysLeft, 1);
  EXPECT_EQ(a.cert->issuer, "Example Trust, Second Org");
  EXPECT_EQ(a.cert->problem, "");
  EXPECT_EQ(a.cert->tlsVersion, "TLS 1.3");
  EXPECT_TRUE(a.security.hsts);
  EXPECT_EQ(a.security.hstsMaxAge, 31536000);
  EXPECT_TRUE(a.security.frameOptions);
  EXPECT_TRUE(a.security.noSniff);
  EXPECT_EQ(a.security.httpRedirect, "https");
  // Disallow: / together with Allow: /$ leaves the home page crawlable.
  EXPECT_TRUE(a.robots.found);
  EXPECT_FALSE(a.robots.blocksHome);
  EXPECT_TRUE(a.sitemap.found);
  EXPECT_EQ(a.sitemap.url, "https://kept.test/map.xml");
  EXPECT_EQ(a.sitemap.urls, 2);
  EXPECT_EQ(a.source.css, (std::vector<std::string>{"body{}"}));
}

TEST_F(CheckerNet, AuditOfARefusedCertificate) {
  host("lapsed.test", ca_.leaf(LeafSpec::expired({"lapsed.test"})))
      .route("/", Response::html("<title>L</title><link rel=stylesheet href=/s.css>"))
      .route("/s.css", Response::text("x{}"));
  host("nametag.test", ca_.leaf(LeafSpec{"someone-else.test"})).route("/", Response::html("<title>N</title>"));
  SiteAudit a = checker().Audit(ctx(), "https://lapsed.test/");
  ASSERT_TRUE(a.source.ok) << a.source.error;
  // The page arrives through the unverified retry, so the certificate is reported with its
  // problem.
  EXPECT_FALSE(a.certValid);
  ASSERT_TRUE(a.cert.has_value());
  EXPECT_EQ(a.cert->problem, "expired");
  EXPECT_LT(a.cert->daysLeft, 0);
  EXPECT_TRUE(a.source.css.empty()) << "no stylesheets from a site whose certificate was refused";
  EXPECT_EQ(a.sitemap.url, "https://lapsed.test/wp-sitemap.xml") << "the last candidate tried";
  EXPECT_EQ(a.sitemap.error, "tls") << "crawler files are read with verification on";

  SiteAudit n = checker().Audit(ctx(), "https://nametag.test/");
  ASSERT_TRUE(n.cert.has_value());
  EXPECT_EQ(n.cert->problem, "hostname");

  // Several problems at once: the date is named first.
  host("both.test", ca_.leaf(LeafSpec::expired({"not-both.test"}))).route("/", Response::html("<title>B</title>"));
  // The certificate is both expired and issued for another name; the date is named first.
  SiteAudit both = checker().Audit(ctx(), "https://both.test/");
  ASSERT_TRUE(both.cert.has_value());
  EXPECT_EQ(both.cert->problem, "expired");

  host("old.test").tlsVersions(testing::TlsVersion::v1_0, testing::TlsVersion::v1_0);
  site_.host("old.test").route("/", Response::html("<title>O</title>"));
  SiteAudit old = checker().Audit(ctx(), "https://old.test/");
  ASSERT_TRUE(old.cert.has_value()) << old.source.error;
  // The negotiated version is reported, and an old version alone does not make the certificate
  // invalid.
  EXPECT_EQ(old.cert->tlsVersion, "TLS 1.0");
  EXPECT_TRUE(old.certValid);
}

TEST_F(CheckerNet, AnAuditWhoseEveryPartStallsStillEndsInTime) {
  host("tarpit.test")
      .route("/", Response::html("<title>T</title><link rel=stylesheet href=/a.css><link rel=stylesheet href=/b.css>"))
      .fallback(Response::html("").stalled());
  // Only the https home page answers. Plain http and every other path stall, so each part of the
  // audit runs into its own limit.
  site_.host("tarpit.test").route("/", testing::Handler([](const testing::Request& r) {
    if (!r.tls) return Response::html("").stalled();
    return Response::html("<title>T</title><link rel=stylesheet href=/a.css><link rel=stylesheet href=/b.css>");
  }));
  CheckerOptions o = options();
  o.timeout = 800ms;
  Checker c(o);
  auto start = std::chrono::steady_clock::now();
  SiteAudit a = c.Audit(ctx(), "https://tarpit.test/");
  auto took = std::chrono::steady_clock::now() - start;
  site_.release();
  EXPECT_TRUE(a.source.ok) << a.source.error;
  EXPECT_LT(took, 2400ms + 1500ms) << "three times the base limit, plus scheduling slack";
  // robots.txt stalls, so it ends as a timeout, and the plain-http probe reports none.
  EXPECT_EQ(a.robots.error, "timeout");
  EXPECT_EQ(a.security.httpRedirect, "none");
  EXPECT_TRUE(a.source.css.empty());
}

TEST_F(CheckerNet, AuditRecordsAreValidJsonWhateverTheSiteSends) {
  host("latin.test").route("/", Response::html("<title>Caf\xe9</title><p>Copyright\xa0 2020</p>").header("Server", "\xff\xfe"));
  SiteAudit a = checker().Audit(ctx(), "https://latin.test/");
  std::string json = dumpJson(toJson(a));
  EXPECT_TRUE(isValidJson(json));
  SiteFacts f = checker().Check(ctx(), "https://latin.test/");
  EXPECT_TRUE(isValidJson(dumpJson(toJson(f))));
  EXPECT_EQ(f.copyrightYear, 2020);
}

}  // namespace
}  // namespace bm::checker
