#pragma once
// Web servers inside the test process, for tests that fetch over real HTTP
// and HTTPS without the internet. Use them in a test program registered as
// bm_test(name ... MAIN bm_netns_main ...) (netns.h): it runs in a network of
// its own, so 127.0.0.0/8 and ::1 on ports 80 and 443 belong to it alone.
//
//   using namespace bm::testing;
//   TestCa ca;                                                // test_certs.h
//   FixtureSite site;
//   site.host("shop.test")                                    // Host header / SNI name
//       .certificate(ca.leaf({"shop.test"}))
//       .route("/", Response::html("<title>Shop</title>")
//                       .header("Set-Cookie", "a=1").header("Set-Cookie", "b=2")
//                       .withInterim(103, {{"Link", "</s.css>; rel=preload"}}))
//       .route("/slow", Response::html("late").delayed(std::chrono::seconds(2)))
//       .route("/hang", Response::html("").stalled())         // until release() or stop()
//       .route("/big", Response::html(htmlOfSize(3 << 20)))
//       .route("/away", Response::redirect("https://other.test/", 301))
//       .route("/who", [](const Request& r) { return Response::text(r.header("User-Agent")); });
//   site.host("old.test").certificate(ca.leaf({"old.test"})).tlsVersions(TlsVersion::v1_0, TlsVersion::v1_0);
//   site.redirectChain("shop.test", "/hop", 6, Response::html("end"));  // /hop0 -> /hop1 ... /hop6
//   ASSERT_TRUE(site.listen("127.0.0.1", 80));                 // plain HTTP
//   ASSERT_TRUE(site.listenTls("127.0.0.1", 443));             // HTTPS, certificate by SNI
//   ... fetch https://shop.test/ with the name resolved to 127.0.0.1, trusting ca.pem() ...
//   EXPECT_EQ(site.requests("shop.test").size(), 1u);
//   EXPECT_LE(site.maxOpen(), 4u);  EXPECT_EQ(site.maxOpen("shop.test"), 1u);
//
// Faults (Response modifiers): delayed (wait before anything), stalled
// (nothing until release()/stop(); gives up when the client leaves),
// resetConnection (TCP reset instead of an answer), closedAfter (full
// Content-Length, then close after n body bytes), trickled (body in pieces
// with pauses), endlessBody (body then filler, until the client leaves).
// Plain HTTP on the TLS port: listen() (not listenTls) on 443; the client's
// handshake gets an HTTP 400 back.
//
// Concurrency: a request is "open" from the moment its head is read until
// its answer is sent or given up (including the time it is delayed or
// stalled, but not after its client hung up). To see a limit hold, stall
// every route, waitForOpen(limit), check that no more arrive, then release().
//
// Hosts, routes and certificates may be changed at any time, also while
// listening. Host names are compared in lower case and without the port; an
// unknown host or path gets 404. A TLS client naming no host or an unknown
// one gets the first certificate given (see defaultTlsHost). Connections
// are kept open between requests unless the client asks to close them.
// Handlers run on connection threads, never on the test's.
//
// Destruction (or stop()) closes every listener and connection and wakes
// every waiting answer, so a stalled or endless response never hangs a test.
//
// Canary: a listener that only counts connections and closes each at once,
// to prove that a fetch never dialled an address or port.
//   Canary c; ASSERT_TRUE(c.listen("127.0.0.1", 443)); ...; EXPECT_EQ(c.accepted(), 0u);

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
#include "testing/test_certs.h"

struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;

namespace bm::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The first value of a header, compared without regard to case; empty when absent.
std::string headerValue(const Headers& headers, std::string_view name);

// "<!doctype html><html>..." padded to exactly n bytes (at least 40).
std::string htmlOfSize(size_t n);

enum class TlsVersion { v1_0, v1_1, v1_2, v1_3 };

// An interim (1xx) answer sent before the final one, such as 103 Early Hints.
struct Interim {
  int status = 103;
  Headers headers;
};

// What a route answers. Built with the helpers and chained modifiers:
//   Response::html("<p>hi").header("Server", "x").trickled(10, 50ms)
struct Response {
  int status = 200;
  std::string reason;  // empty: the usual phrase for the status
  Headers headers;     // sent in order; repeated names (Set-Cookie) allowed
  std::string body;
  std::vector<Interim> interim;

  // Behaviours, applied in this order.
  std::chrono::milliseconds delay{0};  // wait before sending anything
  bool stall = false;                  // send nothing until FixtureSite::release() or stop()
  bool reset = false;                  // answer with a TCP reset instead of a response
  // Content-Length is added from the body unless a Content-Length or
  // Transfer-Encoding header is given, or the body is endless.
  std::optional<size_t> closeAfter;    // send only this many body bytes, then close
  size_t trickleBytes = 0;             // send the body in pieces of this size ...
  std::chrono::milliseconds trickleEvery{0};  // ... with this pause before each
  bool endless = false;  // no length; repeat the body (or filler) until the client leaves (256 MiB cap)
  bool close = false;    // close the connection after this response

  static Response html(std::string body, int status = 200);
  static Response text(std::string body, int status = 200);
  // A status with an empty body, e.g. bare(204).
  static Response bare(int status);
  static Response redirect(std::string location, int status = 302);

  Response& header(std::string name, std::string value);
  Response& withInterim(int status, Headers headers = {});
  Response& delayed(std::chrono::milliseconds d);
  Response& stalled();
  Response& resetConnection();
  Response& closedAfter(size_t bodyBytes);
  Response& trickled(size_t bytes, std::chrono::milliseconds every);
  Response& endlessBody();
  Response& closing();
};

// One request as the server saw it.
struct Request {
  std::string host;       // Host header, lower-cased, without port
  std::string method;
  std::string target;     // as sent: path and query
  std::string path;       // target without the query
  std::string version;    // "HTTP/1.1"
  Headers headers;        // as sent, in order
  std::string body;
  bool tls = false;
  std::string sni;        // server name the client sent in the handshake, if any
  std::string tlsVersion;  // negotiated, as OpenSSL names it ("TLSv1", "TLSv1.3"); empty on plain
  uint64_t connection = 0;  // connection number, from 1, per FixtureSite
  uint16_t localPort = 0;
  std::string localAddress;

  std::string header(std::string_view name) const { return headerValue(headers, name); }
};

using Handler = std::function<Response(const Request&)>;

class FixtureSite {
 public:
  class Host {
   public:
    Host& route(std::string path, Response response);
    Host& route(std::string path, Handler handler);
    // The answer for paths without a route of their own (default: 404).
    Host& fallback(Response response);
    // The certificate served when the client names this host (SNI).
    Host& certificate(CertKey cert);
    // The TLS versions this host accepts; the defaults are 1.0 to 1.3.
    Host& tlsVersions(TlsVersion min, TlsVersion max);

   private:
    friend class FixtureSite;
    Host(FixtureSite* site, std::string name) : site_(site), name_(std::move(name)) {}
    FixtureSite* site_;
    std::string name_;
    std::map<std::string, Handler> routes_;
    std::optional<Handler> fallback_;
    CertKey cert_;
    std::shared_ptr<SSL_CTX> ctx_;
    TlsVersion min_ = TlsVersion::v1_0;
    TlsVersion max_ = TlsVersion::v1_3;
  };

  FixtureSite();
  ~FixtureSite();
  FixtureSite(const FixtureSite&) = delete;
  FixtureSite& operator=(const FixtureSite&) = delete;

  // The host's settings, made on first use.
  Host& host(std::string_view name);
  // The host whose certificate is served when the client names no host or
  // an unknown one; by default the first host given a certificate.
  void defaultTlsHost(std::string_view name);

  // Routes prefix0 -> prefix1 -> ... -> prefix<hops>, which answers `last`.
  // Locations are relative ("/hop1") unless base is given ("https://b.test").
  void redirectChain(std::string_view host, std::string_view prefix, int hops, Response last,
                     int status = 302, std::string_view base = {});

  // Starts serving on address:port; port 0 picks a free one. Returns the port.
  Result<uint16_t> listen(std::string_view address, uint16_t port);
  Result<uint16_t> listenTls(std::string_view address, uint16_t port);

  // Lets every stalled response go on (and later ones pass straight through).
  void release();
  // Closes everything; waits for the connection threads. Idempotent.
  void stop();

  std::vector<Request> requests() const;
  std::vector<Request> requests(std::string_view host) const;
  size_t connections() const;           // accepted, TLS or not
  // TLS handshakes that failed on the server's side. A client that refuses
  // the certificate only after the handshake (libcurl does so for a name
  // mismatch) is not counted; it simply sends no request.
  size_t failedHandshakes() const;
  size_t open() const;                  // requests being answered now
  size_t maxOpen() const;               // most requests being answered at the same moment
  size_t maxOpen(std::string_view host) const;
  // Forgets recorded requests and the maxima.
  void clearRecords();

  // Wait until at least n requests arrived in total / are being answered at
  // once, or until the timeout; return whether that happened.
  bool waitForRequests(size_t n, std::chrono::milliseconds timeout) const;
  bool waitForOpen(size_t n, std::chrono::milliseconds timeout) const;

 private:
  struct Listener;
  struct Conn;
  friend struct Conn;

  Result<uint16_t> startListener(std::string_view address, uint16_t port, bool tls);
  void acceptLoop(Listener* l);
  void serve(std::shared_ptr<Conn> c);
  std::optional<Handler> findRoute(const std::string& host, const std::string& path) const;
  bool answer(Conn& c, const Request& req, const Response& r);
  bool pause(Conn& c, std::optional<std::chrono::steady_clock::time_point> until, bool releasable);
  void requestStarted(Conn& c, const Request& req);
  void requestEnded(Conn& c);
  void endLocked(uint64_t conn);
  bool finalWrite(Conn& c, std::string_view data);
  static int clientHello(::ssl_st* ssl, int* alert, void* arg);
  std::shared_ptr<SSL_CTX> hostContext(Host& h);
  void reapThreads();

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::map<std::string, std::unique_ptr<Host>> hosts_;
  std::string defaultTlsHost_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::vector<std::shared_ptr<Conn>> conns_;
  std::vector<Request> requests_;
  struct OpenRequest {
    std::string host;
    int fd;
  };
  std::map<uint64_t, OpenRequest> openRequests_;  // by connection
  std::map<std::string, size_t> openByHost_;
  std::map<std::string, size_t> maxByHost_;
  size_t open_ = 0;
  size_t maxOpen_ = 0;
  uint64_t connections_ = 0;
  uint64_t lastConnId_ = 0;  // never reset, unlike the counters
  size_t failedHandshakes_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> released_{false};
  std::shared_ptr<SSL_CTX> baseCtx_;
  int wake_[2] = {-1, -1};  // readable once stop() began
};

// Accepts and at once closes every connection, counting them.
class Canary {
 public:
  Canary() = default;
  ~Canary();
  Canary(const Canary&) = delete;
  Canary& operator=(const Canary&) = delete;

  // May be called several times for several addresses; port 0 picks one.
  Result<uint16_t> listen(std::string_view address, uint16_t port);
  // Connections so far, including those still waiting in the listen
  // queue, so a connection made just before the call is never missed.
  size_t accepted();
  void stop();

 private:
  struct Socket {
    int fd = -1;
    std::thread thread;
  };
  std::vector<std::unique_ptr<Socket>> sockets_;
  size_t drainLocked(int fd);
  std::mutex mu_;  // held from accept to count, so accepted() never misses one in between
  size_t accepted_ = 0;
  std::atomic<bool> stopping_{false};
  int wake_[2] = {-1, -1};
};

}  // namespace bm::testing
