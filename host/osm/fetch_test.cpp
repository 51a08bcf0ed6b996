/*
 * Exercises Client::Fetch end to end against loopback servers. Fake wraps an httplib server whose
 * single handler records each request as a Seen entry and then defers to a swappable test handler.
 * Gate latches let a handler hold a request open to create stalls, overlap and cancellation.
 * FetchTest builds clients pointed at the fake with a manual clock. TlsFetchTest adds a throwaway
 * certificate authority and a handshake counter, and ConnectProxy records the targets a tunnelling
 * proxy is asked for.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <set>
#include <thread>

#include "base/clock.h"
#include "osm/client.h"
#include "testing/temp_dir.h"

namespace bm::osm {
namespace {

using namespace std::chrono_literals;

// A latch the fake's handlers wait on. Waits are bounded so a failing test
// cannot hang the run.
class Gate {
 public:
  void open() {
    std::lock_guard lk(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // Returns false if d passes without open(), so a caller can give up instead of blocking. Once
  // the gate is open, every later wait returns at once.
  bool wait(std::chrono::milliseconds d = 10s) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, d, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

struct Seen {
  std::string method, path, query, body;
  httplib::Headers headers;
  // remotePort shows whether two requests came over the same connection.
  int remotePort = 0;
};

// A loopback fake that serves every service's paths with one handler.
class Fake {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit Fake(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
      : server_(std::move(server)) {
    auto all = [this](const httplib::Request& req, httplib::Response& res) {
      Seen s{req.method, req.path, {}, req.body, req.headers, req.remote_port};
      // The query is cut from the raw target, so tests see it as sent, e.g. "q=a+b", not decoded.
      auto q = req.target.find('?');
      if (q != std::string::npos) s.query = req.target.substr(q + 1);
      Handler h;
      {
        std::lock_guard lk(mu_);
        seen_.push_back(s);
        // The handler is copied under the lock and run outside it, so a handler blocked on a Gate
        // does not stall seen() or handle() on the test thread.
        h = handler_;
      }
      if (h) {
        h(req, res);
      } else {
        res.set_content("{}", "application/json");
      }
    };
    server_->Get(".*", all);
    server_->Post(".*", all);
    // A high request count per connection keeps the server from closing connections the client
    // wants to reuse.
    server_->set_keep_alive_max_count(1000);
    server_->set_tcp_nodelay(true);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() before the accept loop has begun would be lost.
    for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(1ms);
  }
  ~Fake() {
    server_->stop();
    thread_.join();
  }

  void handle(Handler h) {
    std::lock_guard lk(mu_);
    handler_ = std::move(h);
  }
  std::vector<Seen> seen() {
    std::lock_guard lk(mu_);
    return seen_;
  }
  int port() const { return port_; }
  httplib::Server& server() { return *server_; }

  // Overpass has three bases, so endpoint 0, 1 and 2 reach /o0, /o1 and /o2. dns has two, so
  // endpoint 1 is /resolve.
  Endpoints endpoints(const std::string& scheme = "http") const {
    std::string b = scheme + "://127.0.0.1:" + std::to_string(port_);
    return {
        {"photon", {b + "/photon"}},
        {"overpass", {b + "/o0/api/interpreter", b + "/o1/api/interpreter", b + "/o2/api/interpreter"}},
        {"pagespeed", {b + "/pagespeedonline/v5/runPagespeed"}},
        {"dns", {b + "/dns-query", b + "/resolve"}},
        {"wayback", {b + "/cdx/search/cdx"}},
        {"wayback-available", {b + "/wayback/available"}},
    };
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  Handler handler_;
  std::vector<Seen> seen_;
};

// Fields run service, endpoint, path, params and body; as the cases below expect, Photon path
// "api" is served as "/photon/api/".
Request photon(std::string q = "x") { return {"photon", 0, "api", {{"q", std::move(q)}}, ""}; }
Request overpass(int64_t endpoint = 0) { return {"overpass", endpoint, "", {}, "node[name=\"A & B\"];out;"}; }

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Proxy variables in the environment would send loopback calls through a proxy. Clearing them
    // keeps every test direct unless it sets one itself.
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
  }
  // Members are destroyed after this body in reverse order, fake before release. Opening release
  // here keeps the fake's teardown from waiting on handlers stuck in release.wait().
  ~FetchTest() override {
    // Handlers still waiting are released before the fake stops.
    release.open();
  }

  // Empty endpoints mean the fake's. The manual clock lets Retry-After dates be judged at a time
  // the test sets.
  std::unique_ptr<Client> client(LimitTable limits = defaultLimits(), Endpoints endpoints = {}) {
    ClientOptions o;
    o.version = "1.0.0";
    o.endpoints = endpoints.empty() ? fake.endpoints() : std::move(endpoints);
    o.limits = std::move(limits);
    o.clock = &clock;
    return std::make_unique<Client>(std::move(o));
  }
  static LimitTable with(const std::string& service, Limits l) {
    LimitTable t = defaultLimits();
    t[service] = l;
    return t;
  }
  // A refused Fetch is reported as a test failure with its message and turned into an empty
  // Response, so the case can go on.
  Response fetch(Client& c, const Request& r, ContextPtr ctx = Context::background()) {
    auto out = c.Fetch(ctx, r);
    EXPECT_TRUE(out) << out.error().message;
    return out ? *out : Response{};
  }

  Gate release;
  ManualClock clock{784111777000};  // Sun, 06 Nov 1994 08:49:37 GMT
  Fake fake;
};

TEST_F(FetchTest, HeadersMethodAndBodyPerService) {
  struct Case {
    Request req;
    std::string method, path, accept, body;
  };
  // The Overpass body node[name="A & B"];out; is sent as data= followed by its escaped form, with
  // brackets, quotes, '&', '=' and ';' as %XX and spaces as '+'. All cases share one client, so
  // later ones may run over a pooled connection.
  const Case cases[] = {
      {photon("a b"), "GET", "/photon/api/", "application/json", ""},
      {overpass(1), "POST", "/o1/api/interpreter", "application/json",
       "data=node%5Bname%3D%22A+%26+B%22%5D%3Bout%3B"},
      {{"pagespeed", 0, "", {{"url", "https://example.com/"}}, ""}, "GET", "/pagespeedonline/v5/runPagespeed",
       "application/json", ""},
      {{"dns", 1, "", {{"name", "example.com"}, {"type", "MX"}}, ""}, "GET", "/resolve", "application/dns-json", ""},
      {{"wayback", 0, "", {{"url", "example.com"}}, ""}, "GET", "/cdx/search/cdx", "application/json", ""},
      {{"wayback-available", 0, "", {{"url", "example.com"}}, ""}, "GET", "/wayback/available", "application/json",
       ""},
  };
  auto c = client();
  for (const auto& k : cases) {
    size_t before = fake.seen().size();
    Response r = fetch(*c, k.req);
    EXPECT_EQ(r.status, 200) << k.req.service;
    EXPECT_EQ(r.body, "{}");
    EXPECT_EQ(r.host, "127.0.0.1:" + std::to_string(fake.port()));
    ASSERT_EQ(fake.seen().size(), before + 1);
    Seen s = fake.seen().back();
    EXPECT_EQ(s.method, k.method) << k.req.service;
    EXPECT_EQ(s.path, k.path);
    EXPECT_EQ(s.body, k.body);
    EXPECT_EQ(std::string(httplib::detail::get_header_value(s.headers, "Accept", 0, "")), k.accept) << k.req.service;
    EXPECT_EQ(std::string(httplib::detail::get_header_value(s.headers, "User-Agent", 0, "")), "Brindlemoor/1.0.0 (desktop app)");
    // The empty Expect header added for Overpass removes the header entirely, so no case may carry
    // one.
    EXPECT_FALSE(s.headers.count("Expect")) << k.req.service;
    if (k.method == "POST") {
      EXPECT_EQ(std::string(httplib::detail::get_header_value(s.headers, "Content-Type", 0, "")),
                "application/x-www-form-urlencoded; charset=UTF-8");
    }
  }
  EXPECT_EQ(fake.seen()[0].query, "q=a+b");
}

TEST_F(FetchTest, RefusalsSendNothing) {
  auto c = client();
  // Upper-case "API" is not a known Photon path, so BuildURL refuses it and nothing reaches the
  // fake.
  auto r = c->Fetch(Context::background(), {"photon", 0, "API", {}, ""});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "osm: invalid request: unknown Photon path \"API\"");
  EXPECT_TRUE(fake.seen().empty());
}

TEST_F(FetchTest, BodyLimitIsExactAndKeepsTheRealStatus) {
  struct Case {
    size_t size;
    bool chunked;
    int status;
    std::string error;
  };
  // With a 1000-byte cap, 1000 bytes pass and 1001 fail, both with Content-Length and chunked. The
  // chunked bodies arrive in two writes so the limit spans chunks. The 404 case shows the status
  // survives an overflow, and an empty 204 body passes.
  const Case cases[] = {
      {1000, false, 200, ""},         {1001, false, 200, "too_large"}, {1000, true, 200, ""},
      {1001, true, 404, "too_large"}, {0, false, 204, ""},
  };
  auto c = client(with("photon", {5s, 1000}));
  for (const auto& k : cases) {
    fake.handle([&](const httplib::Request&, httplib::Response& res) {
      res.status = k.status;
      std::string body(k.size, 'b');
      if (k.chunked) {
        res.set_chunked_content_provider("application/json", [body](size_t, httplib::DataSink& sink) {
          sink.write(body.data(), body.size() / 2);
          sink.write(body.data() + body.size() / 2, body.size() - body.size() / 2);
          sink.done();
          return true;
        });
      } else {
        res.set_content(body, "application/json");
      }
    });
    Response r = fetch(*c, photon());
    EXPECT_EQ(r.status, k.status) << k.size;
    EXPECT_EQ(r.error, k.error) << k.size;
    // An over-limit response keeps no partial body.
    EXPECT_EQ(r.body.size(), k.error.empty() ? k.size : 0) << k.size;
  }
}

TEST_F(FetchTest, RetryAfterFromNumbersAndDates) {
  const int64_t date = 784111777000;  // the three forms below name this second
  struct Case {
    std::string value;
    int64_t now;
    int want;
  };
  // The cases expect whole seconds capped at 120, and zero for negative, fractional, empty or
  // unreadable values and for dates not after now. Date offsets are rounded half up: 90.4 s gives
  // 90, 90.6 s gives 91, 0.5 s gives 1 and 0.499 s gives 0. The dashed two-digit-year form is
  // accepted even with PST, but a UTC zone, an impossible day or hour, or a missing weekday gives
  // 0.
  const Case cases[] = {
      {"30", date, 30},
      {"3600", date, 120},
      {"-5", date, 0},
      {"0", date, 0},
      {" 45 ", date, 45},
      {"+90", date, 90},
      {"120", date, 120},
      {"121", date, 120},
      {"99999999999999999999999", date, 120},  // past 64 bits still means "long"
      {"1.5", date, 0},
      {"soon", date, 0},
      {"", date, 0},
      {"Sun, 06 Nov 1994 08:49:37 GMT", date - 90400, 90},
      {"Sun, 06 Nov 1994 08:49:37 GMT", date - 90600, 91},
      {"Sun, 06 Nov 1994 08:49:37 GMT", date - 500, 1},
      {"Sun, 06 Nov 1994 08:49:37 GMT", date - 499, 0},
      {"Sun, 06 Nov 1994 08:49:37 GMT", date + 5000, 0},
      {"Sun, 06 Nov 1994 08:49:37 GMT", date - 3600000, 120},
      {"Sunday, 06-Nov-94 08:49:37 GMT", date - 10000, 10},
      {"Sunday, 06-Nov-94 08:49:37 PST", date - 10000, 10},
      {"Sun Nov  6 08:49:37 1994", date - 20000, 20},
      {"Sun Nov 06 08:49:37 1994", date - 20000, 20},
      {"Sun, 06 Nov 1994 08:49:37 UTC", date - 10000, 0},
      {"Sun, 31 Feb 1994 08:49:37 GMT", date - 10000, 0},
      {"Sun, 06 Nov 1994 24:49:37 GMT", date - 10000, 0},
      {"06 Nov 1994 08:49:37 GMT", date - 10000, 0},
  };
  auto c = client();
  for (const auto& k : cases) {
    fake.handle([&](const httplib::Request&, httplib::Response& res) {
      res.status = 429;
      res.set_header("Retry-After", k.value);
      res.set_content("slow down", "text/plain");
    });
    clock.set(k.now);
    Response r = fetch(*c, photon());
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(r.body, "slow down");
    EXPECT_EQ(r.retryAfter, k.want) << "\"" << k.value << "\" at " << k.now - date;
  }
}

TEST_F(FetchTest, StallBeforeHeadersIsATimeoutWithoutStatus) {
  std::atomic<bool> entered{false};
  // The handler stays blocked until the fixture's destructor opens release, so only the client's
  // 300 ms deadline can end the call.
  fake.handle([&](const httplib::Request&, httplib::Response& res) {
    entered = true;
    release.wait();
    res.set_content("late", "text/plain");
  });
  auto c = client(with("dns", {300ms, 1000}));
  Response r = fetch(*c, {"dns", 0, "", {{"name", "a.b"}}, ""});
  EXPECT_TRUE(entered);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, "timeout");
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.host, "127.0.0.1:" + std::to_string(fake.port()));
}

TEST_F(FetchTest, StallMidBodyIsATimeoutWithTheStatus) {
  fake.handle([&](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    // Sends the first 500 of the declared 1000 bytes and then blocks, so the status arrives but
    // the body never finishes. The 4000-byte cap rules out too_large.
    res.set_content_provider(1000, "application/json", [&](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset == 0) return sink.write(std::string(500, 'x').data(), 500);
      release.wait();
      return false;
    });
  });
  // Long enough for the first half to arrive on a loaded machine.
  auto c = client(with("photon", {1s, 4000}));
  Response r = fetch(*c, photon());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.error, "timeout");
  EXPECT_EQ(r.body, "");
}

TEST_F(FetchTest, CancellingTheApplicationContextIsNetwork) {
  // Seen at the next poll tick, or at once when the client is interrupted.
  for (bool interrupt : {false, true}) {
    Gate inHandler;
    fake.handle([&](const httplib::Request&, httplib::Response& res) {
      inHandler.open();
      release.wait();
      res.set_content("late", "text/plain");
    });
    auto c = client();
    auto app = Context::background();
    // In each pass this thread waits until the handler is entered and cancels the context; in the
    // second pass it also calls Interrupt. Both passes must give status 0 and "network", unlike a
    // deadline.
    std::thread cancel([&] {
      if (!inHandler.wait()) return;
      app->cancel();
      if (interrupt) c->Interrupt();
    });
    Response r = fetch(*c, photon(), app);
    cancel.join();
    EXPECT_EQ(r.status, 0) << interrupt;
    EXPECT_EQ(r.error, "network") << interrupt;
  }
}

TEST_F(FetchTest, TransportFailuresAreNetwork) {
  // A port that was just free and has no listener.
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Binding to port 0 lets the kernel choose the port, which getsockname then reads back.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&a), len), 0);
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  ::close(sock);
  std::string b = "http://127.0.0.1:" + std::to_string(port);
  auto c = client(defaultLimits(), {{"photon", {b}}});
  Response r = fetch(*c, photon());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, "network");
  EXPECT_EQ(r.host, "127.0.0.1:" + std::to_string(port));
}

TEST_F(FetchTest, RedirectsAreReturnedNotFollowed) {
  fake.handle([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/elsewhere") {
      res.set_content("followed", "text/plain");
      return;
    }
    res.status = 301;
    res.set_header("Location", "/elsewhere");
    res.set_content("moved", "text/html");
  });
  auto c = client();
  Response r = fetch(*c, photon());
  EXPECT_EQ(r.status, 301);
  EXPECT_EQ(r.body, "moved");
  EXPECT_EQ(r.error, "");
  // A single recorded request shows the Location was not followed.
  EXPECT_EQ(fake.seen().size(), 1u);
}

TEST_F(FetchTest, OverpassCallsNeverOverlapWhilePhotonProceeds) {
  std::mutex mu;
  int inFlight = 0, most = 0;
  Gate firstIn;
  // POST requests are the Overpass calls: each counts itself in flight, records the peak, signals
  // firstIn and holds until release. Every reply echoes its path, so the endpoint used can be
  // checked.
  fake.handle([&](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "POST") {
      {
        std::lock_guard lk(mu);
        most = std::max(most, ++inFlight);
      }
      firstIn.open();
      release.wait();
      std::lock_guard lk(mu);
      --inFlight;
    }
    res.set_content(req.path, "text/plain");
  });
  auto c = client();
  Response a, b;
  std::thread first([&] { a = fetch(*c, overpass(0)); });
  // The second Overpass call starts only once the first is held in the server.
  ASSERT_TRUE(firstIn.wait());
  std::thread second([&] { b = fetch(*c, overpass(1)); });
  // The first Overpass call is held inside the server; a Photon call still
  // goes through, and the second Overpass call has not reached the server.
  Response p = fetch(*c, photon());
  EXPECT_EQ(p.status, 200);
  EXPECT_EQ(p.body, "/photon/api/");
  {
    std::lock_guard lk(mu);
    EXPECT_EQ(inFlight, 1);
  }
  release.open();
  first.join();
  second.join();
  EXPECT_EQ(a.body, "/o0/api/interpreter");
  EXPECT_EQ(b.body, "/o1/api/interpreter");
  // most stays 1 only if the second Overpass call reached the server after the first had left it.
  EXPECT_EQ(most, 1);
}

// TLS: a throw-away authority and a certificate for 127.0.0.1.
class TlsFetchTest : public FetchTest {
 protected:
  static void SetUpTestSuite() {
    dir = new testing::TempDir;
    std::string d = dir->path();
    std::string cmd =
        "cd '" + d + "' && " +
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
        "-days 2 -subj /CN=Test-CA -addext basicConstraints=critical,CA:TRUE "
        "-addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout leaf.key -out leaf.csr "
        "-subj /CN=127.0.0.1 2>/dev/null && "
        "printf 'subjectAltName=IP:127.0.0.1\\nextendedKeyUsage=serverAuth\\n' > ext && "
        "openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext "
        "-out leaf.pem 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  static std::unique_ptr<httplib::Server> tlsServer() {
    auto s = std::make_unique<httplib::SSLServer>((dir->path() + "/leaf.pem").c_str(),
                                                  (dir->path() + "/leaf.key").c_str());
    // Counts every handshake start across all connections to this server; SetUp resets the count
    // for each test.
    SSL_CTX_set_info_callback(s->ssl_context(), [](const SSL*, int where, int) {
      if (where & SSL_CB_HANDSHAKE_START) handshakes++;
    });
    return s;
  }
  std::unique_ptr<Client> tlsClient(const Fake& f, bool trusted = true) {
    ClientOptions o;
    o.version = "1.0.0";
    o.endpoints = f.endpoints("https");
    // Without caFile the client trusts the system roots, which do not include the throwaway
    // authority.
    if (trusted) o.caFile = dir->path() + "/ca.pem";
    o.clock = &clock;
    return std::make_unique<Client>(std::move(o));
  }
  void SetUp() override {
    FetchTest::SetUp();
    handshakes = 0;
  }

  static inline testing::TempDir* dir = nullptr;
  static inline std::atomic<int> handshakes{0};
};

TEST_F(TlsFetchTest, TenSequentialCallsMakeOneHandshake) {
  Fake tls(tlsServer());
  auto c = tlsClient(tls);
  for (int i = 0; i < 10; ++i) {
    Response r = fetch(*c, photon(std::to_string(i)));
    ASSERT_EQ(r.status, 200) << r.error;
  }
  // One handshake and one client port across ten calls show that each call took back the pooled
  // transfer and its connection.
  EXPECT_EQ(handshakes.load(), 1);
  std::set<int> ports;
  for (const auto& s : tls.seen()) ports.insert(s.remotePort);
  EXPECT_EQ(ports.size(), 1u);
}

TEST_F(TlsFetchTest, AnUntrustedCertificateIsNetwork) {
  Fake tls(tlsServer());
  auto c = tlsClient(tls, false);
  Response r = fetch(*c, photon());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, "network");
  // The handshake fails before any request is read, so the handler records nothing.
  EXPECT_TRUE(tls.seen().empty());
}

// A CONNECT proxy on loopback that tunnels to 127.0.0.1 and records the
// targets it was asked for.
class ConnectProxy {
 public:
  // Listens on a kernel-chosen loopback port. Each accepted connection gets its own tunnel thread,
  // kept until the destructor joins it.
  ConnectProxy() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 8);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    accept_ = std::thread([this] { acceptLoop(); });
  }
  ~ConnectProxy() {
    // shutdown makes the blocked accept fail so acceptLoop returns. Tunnel threads leave at their
    // next 50 ms poll once stop_ is set.
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    accept_.join();
    for (auto& t : tunnels_) t.join();
    ::close(listen_);
  }
  int port() const { return port_; }
  std::vector<std::string> targets() {
    std::lock_guard lk(mu_);
    return targets_;
  }

 private:
  void acceptLoop() {
    while (!stop_) {
      int c = ::accept(listen_, nullptr, nullptr);
      if (c < 0) return;
      tunnels_.emplace_back([this, c] { tunnel(c); });
    }
  }
  void tunnel(int c) {
    std::string head;
    char buf[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return (void)::close(c);
      head.append(buf, static_cast<size_t>(n));
    }
    std::string line = head.substr(0, head.find("\r\n"));
    std::string target = line.substr(line.find(' ') + 1);
    target = target.substr(0, target.find(' '));
    {
      std::lock_guard lk(mu_);
      targets_.push_back(line.substr(0, line.find(' ')) + " " + target);
    }
    // Only the target's port is used; the connection always goes to loopback.
    int port = std::stoi(target.substr(target.rfind(':') + 1));
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(s);
      return (void)::close(c);
    }
    std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
    ::send(c, ok.data(), ok.size(), MSG_NOSIGNAL);
    // Relays bytes both ways until either side closes or a send falls short. POLLHUP and POLLERR
    // also lead to recv, so a closed side reads 0 and ends the loop, and the poll timeout lets the
    // loop notice stop_.
    pollfd fds[2] = {{c, POLLIN, 0}, {s, POLLIN, 0}};
    while (!stop_) {
      if (::poll(fds, 2, 50) < 0) break;
      bool done = false;
      for (int i = 0; i < 2 && !done; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
        if (n <= 0 || ::send(fds[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) done = true;
      }
      if (done) break;
    }
    ::close(s);
    ::close(c);
  }

  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accept_;
  std::vector<std::thread> tunnels_;
  std::mutex mu_;
  std::vector<std::string> targets_;
};

TEST_F(TlsFetchTest, AProxyFromTheEnvironmentIsUsed) {
  Fake tls(tlsServer());
  ConnectProxy proxy;
  const char* noProxy = std::getenv("no_proxy");
  std::string savedNoProxy = noProxy ? noProxy : "";
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  {
    auto c = tlsClient(tls);
    Response r = fetch(*c, photon());
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.host, "127.0.0.1:" + std::to_string(tls.port()));
  }  // the client closes its connection through the tunnel
  unsetenv("https_proxy");
  if (noProxy) setenv("no_proxy", savedNoProxy.c_str(), 1);
  // A single CONNECT naming the server's port shows the call went through the proxy over one
  // tunnel.
  EXPECT_EQ(proxy.targets(), std::vector<std::string>{"CONNECT 127.0.0.1:" + std::to_string(tls.port())});
}

}  // namespace
}  // namespace bm::osm
