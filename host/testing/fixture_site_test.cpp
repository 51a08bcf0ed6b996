/*
 * Tests FixtureSite and Canary by fetching from them with libcurl over loopback. Every fetch pins
 * the URL's host and port to one address through CURLOPT_RESOLVE, so no name lookup happens, and
 * gathers the body and all header text through collect into two Sinks. The suite makes one TestCa
 * in SetUpTestSuite; its leaf certificates go to hosts, and fetches trust it by setting
 * FetchOptions::trust. Each test builds its own FixtureSite on fixed ports 80, 443 or 8080, which
 * the private network described in fixture_site.h makes free to use.
 */
#include "testing/fixture_site.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "testing/test_certs.h"

namespace bm::testing {
namespace {

using namespace std::chrono_literals;

// status stays 0 when no response head arrived; headers holds every head received, interim ones
// included, since the header callback sees them all.
struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string headers;
  std::string error;
};

struct FetchOptions {
  std::string resolveTo = "127.0.0.1";  // every host name is dialled here
  const TestCa* trust = nullptr;        // nullptr: the system's roots
  long sslVersion = CURL_SSLVERSION_TLSv1_2;
  std::string ciphers;
  bool follow = false;
  long timeoutMs = 10000;
  size_t maxBody = 8 << 20;
};

// The default limit of npos leaves the header Sink unbounded.
struct Sink {
  std::string data;
  size_t limit = std::string::npos;
};

// Refuses more than the limit, as a client with a body limit does.
size_t collect(char* data, size_t size, size_t n, void* out) {
  auto* sink = static_cast<Sink*>(out);
  // With a limit of 1000000, 999990 bytes held and 20 arriving, 1000010 exceeds the limit, so
  // nothing is appended and 0 is returned; libcurl treats the short count as a write error and
  // stops the transfer.
  if (sink->data.size() + size * n > sink->limit) return 0;
  sink->data.append(data, size * n);
  return size * n;
}

// A plain libcurl GET: the host name and port of the URL are pinned to
// resolveTo, so no name lookup happens.
Fetched fetch(const std::string& url, const FetchOptions& o = {}) {
  Fetched f;
  CURL* h = curl_easy_init();
  CURLU* u = curl_url();
  curl_url_set(u, CURLUPART_URL, url.c_str(), 0);
  char *host = nullptr, *port = nullptr;
  curl_url_get(u, CURLUPART_HOST, &host, 0);
  curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
  // A CURLOPT_RESOLVE entry needs an IPv6 address in brackets, so "::1" becomes "[::1]"; a colon
  // can only mean IPv6 here because resolveTo never carries a port.
  std::string to = o.resolveTo.find(':') != std::string::npos ? "[" + o.resolveTo + "]" : o.resolveTo;
  std::string pin = std::string(host) + ":" + port + ":" + to;
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  curl_slist* resolve = curl_slist_append(nullptr, pin.c_str());
  char err[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_RESOLVE, resolve);
  // "*" keeps proxy environment variables from sending the fetch anywhere but the pinned address.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, err);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  // Only the body is capped; the header Sink keeps the default limit.
  Sink body{.data = {}, .limit = o.maxBody}, headers;
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, o.timeoutMs);
  // fetch runs on several threads at once in some tests, and without NOSIGNAL libcurl may use
  // signals for its timeouts.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, o.follow ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, o.sslVersion);
  if (!o.ciphers.empty()) curl_easy_setopt(h, CURLOPT_SSL_CIPHER_LIST, o.ciphers.c_str());
  if (o.trust) {
    // CURL_BLOB_COPY makes libcurl keep its own copy of the PEM.
    curl_blob blob{const_cast<char*>(o.trust->pem().data()), o.trust->pem().size(), CURL_BLOB_COPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  }
  f.code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &f.status);
  f.error = err;
  f.body = std::move(body.data);
  f.headers = std::move(headers.data);
  curl_easy_cleanup(h);
  // The resolve list is freed only after cleanup because libcurl keeps pointing at it until then.
  curl_slist_free_all(resolve);
  return f;
}

class FixtureSiteTest : public ::testing::Test {
 protected:
  // One CA serves every test in the suite and is deleted in TearDownTestSuite.
  static void SetUpTestSuite() { ca_ = new TestCa("Fixture Test CA", {"Fixture Authority"}); }
  static void TearDownTestSuite() {
    delete ca_;
    ca_ = nullptr;
  }
  static TestCa* ca_;
};
TestCa* FixtureSiteTest::ca_ = nullptr;

TEST_F(FixtureSiteTest, ServesPlainHttpByHostAndRecordsTheRequest) {
  FixtureSite site;
  site.host("shop.test")
      .route("/", Response::html("<title>Shop</title>")
                      .withInterim(103, {{"Link", "</a.css>; rel=preload"}})
                      .header("Set-Cookie", "a=1")
                      .header("Set-Cookie", "b=2"));
  site.host("other.test").route("/", [](const Request& r) { return Response::text(r.method + " " + r.target); });
  ASSERT_TRUE(site.listen("127.0.0.1", 80));

  // The mixed-case host checks that routing compares lower case while the recorded Host header
  // keeps the spelling sent.
  auto f = fetch("http://Shop.Test/?q=1");
  ASSERT_EQ(f.code, CURLE_OK) << f.error;
  EXPECT_EQ(f.status, 200);
  EXPECT_EQ(f.body, "<title>Shop</title>");
  // The 103 head reaches the header callback before the final one, so both appear in the collected
  // text.
  EXPECT_NE(f.headers.find("HTTP/1.1 103 Early Hints"), std::string::npos) << f.headers;
  // Both Set-Cookie lines must come in the given order with nothing between them.
  EXPECT_NE(f.headers.find("Set-Cookie: a=1\r\nSet-Cookie: b=2\r\n"), std::string::npos) << f.headers;

  EXPECT_EQ(fetch("http://shop.test/missing").status, 404);
  // An unknown host gets a 404 answer, not a refused connection.
  EXPECT_EQ(fetch("http://unknown.test/").status, 404);
  EXPECT_EQ(fetch("http://other.test/?x").body, "GET /?x");

  auto reqs = site.requests("shop.test");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/?q=1");
  EXPECT_EQ(reqs[0].path, "/");
  EXPECT_EQ(reqs[0].header("host"), "Shop.Test");
  EXPECT_FALSE(reqs[0].tls);
  // Every fetch uses a fresh libcurl handle, so the four requests come over four separate
  // connections.
  EXPECT_EQ(site.requests().size(), 4u);
  EXPECT_EQ(site.connections(), 4u);
}

TEST_F(FixtureSiteTest, TlsPicksTheCertificateByServerName) {
  FixtureSite site;
  site.host("a.test").certificate(ca_->leaf({"a.test"})).route("/", Response::html("A"));
  site.host("b.test").certificate(ca_->leaf({"b.test", "www.b.test"})).route("/", Response::html("B"));
  site.host("www.b.test").certificate(ca_->leaf({"b.test", "www.b.test"})).route("/", Response::html("WB"));
  site.host("old.test").certificate(ca_->leaf(LeafSpec::expired({"old.test"})));
  site.host("wrong.test").certificate(ca_->leaf({"elsewhere.test"}));
  site.host("self.test").certificate(selfSigned({"self.test"}));
  ASSERT_TRUE(site.listenTls("127.0.0.1", 443));

  // Verification checks the name, so success proves SNI chose the host's own certificate.
  struct Case {
    std::string url;
    const TestCa* trust;
    CURLcode code;
    std::string body;
  };
  // The last four fail in the client: system roots lack the test CA, old.test's certificate is
  // expired, wrong.test's names another host, and self.test's is not signed by the CA.
  const std::vector<Case> cases = {
      {"https://a.test/", ca_, CURLE_OK, "A"},
      {"https://b.test/", ca_, CURLE_OK, "B"},
      {"https://www.b.test/", ca_, CURLE_OK, "WB"},
      {"https://a.test/", nullptr, CURLE_PEER_FAILED_VERIFICATION, ""},
      {"https://old.test/", ca_, CURLE_PEER_FAILED_VERIFICATION, ""},
      {"https://wrong.test/", ca_, CURLE_PEER_FAILED_VERIFICATION, ""},
      {"https://self.test/", ca_, CURLE_PEER_FAILED_VERIFICATION, ""},
  };
  for (const auto& c : cases) {
    FetchOptions o;
    o.trust = c.trust;
    auto f = fetch(c.url, o);
    EXPECT_EQ(f.code, c.code) << c.url << ": " << f.error;
    EXPECT_EQ(f.body, c.body) << c.url;
  }
  auto reqs = site.requests("a.test");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_TRUE(reqs[0].tls);
  EXPECT_EQ(reqs[0].sni, "a.test");
  // Only the three verified fetches ever send a request; the refused ones close after the
  // handshake.
  EXPECT_EQ(site.requests().size(), 3u);
}

TEST_F(FixtureSiteTest, OldTlsHostSpeaksOnlyTls10) {
  FixtureSite site;
  site.host("old.test")
      .certificate(ca_->leaf({"old.test"}))
      .tlsVersions(TlsVersion::v1_0, TlsVersion::v1_0)
      .route("/", Response::html("old"));
  ASSERT_TRUE(site.listenTls("127.0.0.1", 443));

  FetchOptions lenient;
  lenient.trust = ca_;
  lenient.sslVersion = CURL_SSLVERSION_TLSv1_0;
  // "@SECLEVEL=0" lowers OpenSSL's security level so the client may offer TLS 1.0 and its ciphers.
  lenient.ciphers = "DEFAULT:@SECLEVEL=0";
  auto f = fetch("https://old.test/", lenient);
  ASSERT_EQ(f.code, CURLE_OK) << f.error;
  EXPECT_EQ(f.body, "old");
  auto reqs = site.requests("old.test");
  ASSERT_EQ(reqs.size(), 1u);
  // OpenSSL names TLS 1.0 "TLSv1".
  EXPECT_EQ(reqs[0].tlsVersion, "TLSv1");

  FetchOptions strict;
  strict.trust = ca_;
  strict.sslVersion = CURL_SSLVERSION_TLSv1_2;
  // The client insists on TLS 1.2 or newer while the host allows only 1.0, so the server's
  // handshake fails and is counted.
  EXPECT_EQ(fetch("https://old.test/", strict).code, CURLE_SSL_CONNECT_ERROR);
  // stop() waits for the connection threads, so the failed handshake is surely recorded before the
  // counts are read.
  site.stop();
  EXPECT_EQ(site.requests().size(), 1u);
  EXPECT_EQ(site.failedHandshakes(), 1u);
}

TEST_F(FixtureSiteTest, PlainHttpOnTheTlsPortFailsTheHandshake) {
  FixtureSite site;
  site.host("plain.test").route("/", Response::html("x"));
  // listen rather than listenTls, so the ClientHello is read as HTTP and answered with 400, which
  // the client sees as a handshake failure.
  ASSERT_TRUE(site.listen("127.0.0.1", 443));
  FetchOptions o;
  o.trust = ca_;
  auto f = fetch("https://plain.test/", o);
  EXPECT_EQ(f.code, CURLE_SSL_CONNECT_ERROR) << f.error;
  EXPECT_EQ(site.connections(), 1u);
}

TEST_F(FixtureSiteTest, PrivateNetworkOffersWebPortsOnEveryLoopbackAddress) {
  FixtureSite site;
  site.host("v.test").certificate(ca_->leaf({"v.test"})).route("/", Response::html("v"));
  // Two IPv4 loopback addresses and IPv6 ::1, each on both web ports.
  for (const char* addr : {"127.0.0.1", "127.0.0.2", "::1"}) {
    ASSERT_TRUE(site.listen(addr, 80)) << addr;
    ASSERT_TRUE(site.listenTls(addr, 443)) << addr;
  }
  for (const char* addr : {"127.0.0.1", "127.0.0.2", "::1"}) {
    FetchOptions o;
    o.resolveTo = addr;
    o.trust = ca_;
    EXPECT_EQ(fetch("http://v.test/", o).body, "v") << addr;
    EXPECT_EQ(fetch("https://v.test/", o).body, "v") << addr;
  }
  auto reqs = site.requests();
  ASSERT_EQ(reqs.size(), 6u);
  // The sixth request is the last fetch, HTTPS to ::1, hence port 443.
  EXPECT_EQ(reqs[5].localAddress, "::1");
  EXPECT_EQ(reqs[5].localPort, 443);
}

TEST_F(FixtureSiteTest, CanaryCountsAndClosesConnections) {
  Canary canary;
  ASSERT_TRUE(canary.listen("127.0.0.1", 443));
  ASSERT_TRUE(canary.listen("::1", 80));
  FetchOptions o;
  o.trust = ca_;
  // The canary closes at once, so each fetch fails, yet each connection is counted.
  EXPECT_NE(fetch("https://c.test/", o).code, CURLE_OK);
  o.resolveTo = "::1";
  EXPECT_NE(fetch("http://c.test/", o).code, CURLE_OK);
  EXPECT_EQ(canary.accepted(), 2u);

  // A connection still in the listen queue counts at once.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(443);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // connect returns once the kernel completes the TCP handshake, before the canary's thread
  // accepts; accepted() drains the queue, so the count is 3 without any waiting.
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  EXPECT_EQ(canary.accepted(), 3u);
  ::close(fd);
}

TEST_F(FixtureSiteTest, RedirectChainLeadsHopByHop) {
  FixtureSite site;
  // Three hops make four routes, /hop0 to /hop3, with relative Locations that libcurl follows.
  site.redirectChain("r.test", "/hop", 3, Response::html("end"));
  ASSERT_TRUE(site.listen("127.0.0.1", 80));
  FetchOptions o;
  o.follow = true;
  auto f = fetch("http://r.test/hop0", o);
  ASSERT_EQ(f.code, CURLE_OK) << f.error;
  EXPECT_EQ(f.body, "end");
  auto reqs = site.requests();
  ASSERT_EQ(reqs.size(), 4u);
  for (size_t i = 0; i < reqs.size(); ++i) EXPECT_EQ(reqs[i].path, "/hop" + std::to_string(i));
}

// Faulty servers, as a client sees them.
TEST_F(FixtureSiteTest, ScriptedFaults) {
  FixtureSite site;
  auto& h = site.host("f.test");
  h.route("/reset", Response::html("never").resetConnection());
  // Content-Length says 1000 but only 100 bytes come before the close, which libcurl reports as
  // CURLE_PARTIAL_FILE.
  h.route("/cut", Response::html(std::string(1000, 'a')).closedAfter(100));
  // Only maxBody ends this one: the chunk crossing 1000000 bytes is refused, so at least 900000
  // arrive and the code is CURLE_WRITE_ERROR.
  h.route("/endless", Response::html("<html>").endlessBody());
  h.route("/trickle", Response::html("abcdef").trickled(2, 30ms));
  h.route("/slow", Response::html("late").delayed(300ms));
  h.route("/big", Response::html(htmlOfSize(100000)));
  ASSERT_TRUE(site.listen("127.0.0.1", 80));

  struct Case {
    std::string path;
    CURLcode code;
    size_t bodyAtLeast;
  };
  const std::vector<Case> cases = {
      {"/reset", CURLE_RECV_ERROR, 0},       {"/cut", CURLE_PARTIAL_FILE, 100},
      {"/endless", CURLE_WRITE_ERROR, 900000}, {"/trickle", CURLE_OK, 6},
      {"/slow", CURLE_OK, 4},                {"/big", CURLE_OK, 100000},
  };
  for (const auto& c : cases) {
    FetchOptions o;
    o.timeoutMs = 5000;
    o.maxBody = 1000000;
    auto start = std::chrono::steady_clock::now();
    auto f = fetch("http://f.test" + c.path, o);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(f.code, c.code) << c.path << ": " << f.error;
    EXPECT_GE(f.body.size(), c.bodyAtLeast) << c.path;
    // "abcdef" in 2-byte pieces with a 30 ms pause before each takes at least 3 × 30 = 90 ms;
    // /slow waits 300 ms.
    if (c.path == "/slow" || c.path == "/trickle") {
      EXPECT_GE(took, 90ms) << c.path;
    }
  }
}

// A client that goes on to its next request as soon as it has an answer,
// or as soon as it gave up waiting, must never look like two at once.
TEST_F(FixtureSiteTest, BackToBackRequestsNeverOverlap) {
  FixtureSite site;
  // Without follow, /empty yields a bare 302, and /hang outlasts the 200 ms timeout, so the client
  // hangs up; the request must stop counting as open before the next fetch's head is read.
  site.host("seq.test")
      .route("/", Response::html("x"))
      .route("/empty", Response::redirect("/"))
      .route("/trickle", Response::html("abcd").trickled(1, 1ms))
      .route("/hang", Response::html("").stalled());
  ASSERT_TRUE(site.listen("127.0.0.1", 80));
  FetchOptions impatient;
  impatient.timeoutMs = 200;
  for (int i = 0; i < 10; ++i)
    for (const char* path : {"/", "/empty", "/trickle", "/hang"}) fetch(std::string("http://seq.test") + path, impatient);
  // Ten rounds of four paths, each path answered or timed out once.
  EXPECT_EQ(site.requests().size(), 40u);
  EXPECT_EQ(site.maxOpen("seq.test"), 1u);
}

TEST_F(FixtureSiteTest, CountsOpenRequestsPerHostAndStopWakesStalledOnes) {
  auto site = std::make_unique<FixtureSite>();
  for (const char* name : {"one.test", "two.test"}) site->host(name).route("/", Response::html("x").stalled());
  ASSERT_TRUE(site->listen("127.0.0.1", 80));

  std::vector<std::future<Fetched>> running;
  // Three concurrent fetches on their own threads, two of them to one.test.
  for (const char* url : {"http://one.test/", "http://one.test/", "http://two.test/"})
    running.push_back(std::async(std::launch::async, [url] { return fetch(url); }));
  // Every route stalls, so all three stay open together once they have arrived.
  ASSERT_TRUE(site->waitForOpen(3, 5s));
  EXPECT_EQ(site->maxOpen(), 3u);
  EXPECT_EQ(site->maxOpen("one.test"), 2u);
  EXPECT_EQ(site->maxOpen("two.test"), 1u);

  // release lets each stalled answer send "x"; every request ended before its body reached the
  // client, so open() is 0 afterwards.
  site->release();
  for (auto& r : running) EXPECT_EQ(r.get().body, "x");
  EXPECT_EQ(site->open(), 0u);

  // A stalled answer that is never released must not hold up the end of the test.
  FixtureSite other;
  other.host("h.test").route("/", Response::html("x").stalled());
  // Port 8080, because the first site still listens on port 80.
  ASSERT_TRUE(other.listen("127.0.0.1", 8080));
  auto hanging = std::async(std::launch::async, [] { return fetch("http://h.test:8080/"); });
  ASSERT_TRUE(other.waitForOpen(1, 5s));
  auto start = std::chrono::steady_clock::now();
  // stop wakes the never-released answer and closes its connection, so it returns quickly and the
  // client gets an error instead of a body.
  other.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_NE(hanging.get().code, CURLE_OK);
}

}  // namespace
}  // namespace bm::testing
