/*
 * A small HTTP and HTTPS server for tests, plus a Canary that only counts connections. FixtureSite
 * binds listeners, each with an accept thread that starts one thread per connection; that thread
 * reads requests, finds a handler by lowercased Host and path, and writes the Response with its
 * configured delays, stalls, resets, cuts or endless bodies. For TLS, the client-hello callback
 * picks a host's certificate context by SNI. Requests, open-request counts and their maxima are
 * kept under mu_, and changed_ wakes waiters. stop() sets stopping_, writes the shared wake pipe,
 * joins listeners, shuts down connections, joins them, and closes the pipe last.
 */
#include "testing/fixture_site.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cctype>
#include <cstring>

namespace bm::testing {

namespace {

using Clock = std::chrono::steady_clock;

// A head still without its blank line past 1 MiB is answered with 400 as garbage.
constexpr size_t kMaxHead = 1 << 20;
// A Content-Length over 16 MiB is treated as garbage, and nothing of its body is read.
constexpr size_t kMaxRequestBody = 16 << 20;
// An endless body stops after about 256 MiB, even when the client keeps reading.
constexpr size_t kEndlessCap = size_t{256} << 20;
// How often a waiting handler looks for a departed client, a release or a stop.
constexpr std::chrono::milliseconds kTick{10};
// Old TLS versions need the SHA-1 suites that the system's default policy
// switches off; the client decides what it accepts.
constexpr const char* kCiphers = "DEFAULT:@SECLEVEL=0";

// ASCII lowercasing; the cast to unsigned char keeps bytes above 127 from reaching tolower as
// negative values.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// Removes spaces and tabs at both ends, and a trailing CR as well.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Header names are compared case-insensitively, as in HTTP.
bool hasHeader(const Headers& h, std::string_view name) {
  std::string n = lower(name);
  return std::any_of(h.begin(), h.end(), [&](const auto& kv) { return lower(kv.first) == n; });
}

// "Shop.Test:443" -> "shop.test"; "[::1]:80" -> "::1".
std::string hostOnly(std::string_view h) {
  h = trim(h);
  if (h.starts_with('[')) {
    auto end = h.find(']');
    // With no closing bracket, the rest after '[' is taken as the address.
    return lower(h.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
  }
  auto colon = h.find(':');
  // Only a single colon marks a port; two or more mean an unbracketed IPv6 literal, so "::1" stays
  // "::1".
  if (colon != std::string_view::npos && h.find(':', colon + 1) == std::string_view::npos) h = h.substr(0, colon);
  return lower(h);
}

// Any status not listed gets the reason "Status", so 418 is sent as "HTTP/1.1 418 Status".
const char* reasonFor(int status) {
  switch (status) {
    case 100: return "Continue";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Maps to OpenSSL version constants; the fallback 0 means "no limit" to OpenSSL's min/max setters.
int protoVersion(TlsVersion v) {
  switch (v) {
    case TlsVersion::v1_0: return TLS1_VERSION;
    case TlsVersion::v1_1: return TLS1_1_VERSION;
    case TlsVersion::v1_2: return TLS1_2_VERSION;
    case TlsVersion::v1_3: return TLS1_3_VERSION;
  }
  return 0;
}

std::string sslErrorText() {
  // Reports only the oldest error queued on this thread.
  unsigned long e = ERR_get_error();
  if (!e) return "unknown TLS error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

Error sockError(std::string_view what, int err) {
  // Keeps the errno on the Error, so callers can inspect it as well as the text.
  Error e(code::unavailable, std::string(what) + ": " + errnoText(err));
  e.withErrno(err);
  return e;
}

// A listening socket on address:port with the port it got.
Result<std::pair<int, uint16_t>> bindListen(std::string_view address, uint16_t port) {
  // IPv4 is tried before IPv6; host names are refused, never resolved.
  sockaddr_storage ss{};
  socklen_t len = 0;
  std::string addr(address);
  int family = AF_INET;
  if (auto* v4 = reinterpret_cast<sockaddr_in*>(&ss); inet_pton(AF_INET, addr.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    len = sizeof(sockaddr_in);
  } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss); inet_pton(AF_INET6, addr.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    len = sizeof(sockaddr_in6);
    family = AF_INET6;
  } else {
    return fail(code::invalid, "not a numeric address: " + addr);
  }
  // Non-blocking, so that a Canary can drain its queue from another thread
  // while its accept thread waits in poll.
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(sockError("socket", errno));
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Keeps an IPv6 listener from also taking the same IPv4 port, so both families can be bound
  // separately.
  if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 128) != 0) {
    int err = errno;
    ::close(fd);
    return fail(sockError("listening on " + addr + " port " + std::to_string(port), err));
  }
  // Port 0 asks the kernel for a free port; the real one is read back here and returned.
  sockaddr_storage got{};
  socklen_t gotLen = sizeof got;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&got), &gotLen);
  uint16_t actual = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&got)->sin_port)
                                      : ntohs(reinterpret_cast<sockaddr_in6*>(&got)->sin6_port);
  return std::pair{fd, actual};
}

// Waits for a connection on fd or for wakeFd to become readable; -1 when woken.
int acceptOrWake(int fd, int wakeFd) {
  // Loops until a connection is accepted or the wake pipe fires.
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // The wake pipe is checked first, so a stop wins over connections still waiting in the queue.
    if (p[1].revents) return -1;
    if (p[0].revents & POLLIN) {
      // The listener is non-blocking, so a connection taken by another thread first shows up as
      // EAGAIN and is retried.
      int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) return c;
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      return -1;
    }
  }
}

bool makeWakePipe(int (&fds)[2]) {
  // One pipe per object, made on first listen; its byte is never read, so a single write in stop()
  // keeps it readable for every poller.
  if (fds[0] >= 0) return true;
  return ::pipe2(fds, O_CLOEXEC) == 0;
}

void closePipe(int (&fds)[2]) {
  for (auto& fd : fds)
    if (fd >= 0) ::close(fd), fd = -1;
}

}  // namespace

// Returns the first match, or an empty string, so a missing header and an empty one look the same.
std::string headerValue(const Headers& headers, std::string_view name) {
  std::string n = lower(name);
  for (const auto& [k, v] : headers)
    if (lower(k) == n) return v;
  return {};
}

// Builds a page of exactly n bytes, padded with 'x'. The markup alone is 48 bytes, so n=100 gives
// 52 x's, and any n below 48 gives the 48-byte page.
std::string htmlOfSize(size_t n) {
  std::string head = "<!doctype html><html><body><p>";
  std::string tail = "</p></body></html>";
  if (n < head.size() + tail.size()) n = head.size() + tail.size();
  return head + std::string(n - head.size() - tail.size(), 'x') + tail;
}

// ---- Response builders ----

Response Response::html(std::string body, int status) {
  // Content-Length is added later by answer(), from the body's size.
  Response r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  return r;
}

Response Response::text(std::string body, int status) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  return r;
}

// No headers and no body; answer() still adds "Content-Length: 0".
Response Response::bare(int status) {
  Response r;
  r.status = status;
  return r;
}

// Carries no body; the target is sent only in Location.
Response Response::redirect(std::string location, int status) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// Appends, so repeated names are all sent, in call order.
Response& Response::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}
// Each interim status is sent in order before the final answer, with its own headers.
Response& Response::withInterim(int s, Headers h) {
  interim.push_back({s, std::move(h)});
  return *this;
}
Response& Response::delayed(std::chrono::milliseconds d) {
  delay = d;
  return *this;
}
Response& Response::stalled() {
  stall = true;
  return *this;
}
Response& Response::resetConnection() {
  reset = true;
  return *this;
}
// The body is cut after bodyBytes and the connection closed, while Content-Length still announces
// the full size.
Response& Response::closedAfter(size_t bodyBytes) {
  closeAfter = bodyBytes;
  return *this;
}
// Sends `bytes` of the body, then waits `every`, repeating until the body is done.
Response& Response::trickled(size_t bytes, std::chrono::milliseconds every) {
  trickleBytes = bytes;
  trickleEvery = every;
  return *this;
}
// The body is followed by filler until the cap, a stop or a write error, and no Content-Length is
// sent.
Response& Response::endlessBody() {
  endless = true;
  return *this;
}
Response& Response::closing() {
  close = true;
  return *this;
}

// ---- Connections ----

struct FixtureSite::Listener {
  // Owned by listeners_; its thread runs acceptLoop on fd.
  int fd = -1;
  bool tls = false;
  std::string address;
  uint16_t port = 0;
  std::thread thread;
};

// Shared between conns_ and its serving thread, so either may outlive the other.
struct FixtureSite::Conn {
  int fd = -1;
  SSL* ssl = nullptr;
  uint64_t id = 0;
  std::string localAddress;
  uint16_t localPort = 0;
  // Bytes past one request, such as a pipelined next request, wait here for the next readRequest.
  std::string buffer;  // received but not yet parsed
  // Set by a reset answer, so serve() skips SSL_shutdown on a connection that is to end abruptly.
  bool abortive = false;
  // Set as the very last step of serve(), so reapThreads can join without waiting long.
  std::atomic<bool> done{false};
  std::thread thread;

  ~Conn() {
    // The fd is closed by serve(), not here.
    if (ssl) SSL_free(ssl);
  }

  // > 0 bytes read, 0 closed or failed.
  size_t readSome(char* buf, size_t n) {
    for (;;) {
      if (ssl) {
        // A TLS error and a clean close both come back as 0.
        int r = SSL_read(ssl, buf, static_cast<int>(n));
        return r > 0 ? static_cast<size_t>(r) : 0;
      }
      ssize_t r = ::recv(fd, buf, n, 0);
      if (r < 0 && errno == EINTR) continue;
      return r > 0 ? static_cast<size_t>(r) : 0;
    }
  }

  bool writeAll(std::string_view data) {
    while (!data.empty()) {
      if (ssl) {
        // Capped to fit SSL_write's int length.
        int r = SSL_write(ssl, data.data(), static_cast<int>(std::min<size_t>(data.size(), 1 << 30)));
        if (r <= 0) return false;
        data.remove_prefix(static_cast<size_t>(r));
      } else {
        // MSG_NOSIGNAL keeps a peer that has left from raising SIGPIPE on plain connections.
        ssize_t r = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        data.remove_prefix(static_cast<size_t>(r));
      }
    }
    return true;
  }

  // The next request's head and body; nullopt when the client left. A head
  // that is not HTTP sets `garbage`.
  std::optional<Request> readRequest(bool& garbage) {
    garbage = false;
    char chunk[16384];
    size_t headEnd;
    // Reads until the head's blank line is buffered.
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHead) {
        garbage = true;
        return std::nullopt;
      }
      size_t n = readSome(chunk, sizeof chunk);
      if (n == 0) {
        // A client leaving between requests is normal; leaving mid-head counts as garbage and gets
        // a 400.
        garbage = !buffer.empty();
        return std::nullopt;
      }
      buffer.append(chunk, n);
      // A TLS handshake or other binary on a plain port: answer at once
      // rather than wait for a blank line that never comes.
      if (!buffer.empty() && !std::isalpha(static_cast<unsigned char>(buffer[0]))) {
        garbage = true;
        return std::nullopt;
      }
    }
    std::string_view head(buffer.data(), headEnd);
    Request req;
    auto lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    // The first and last spaces split the line, so a target containing spaces is kept whole.
    auto sp1 = line.find(' ');
    auto sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1 || !line.substr(sp2 + 1).starts_with("HTTP/")) {
      garbage = true;
      return std::nullopt;
    }
    req.method = line.substr(0, sp1);
    req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    req.version = line.substr(sp2 + 1);
    // The path drops the query: "/a?b=1" routes as "/a".
    req.path = req.target.substr(0, req.target.find('?'));
    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view{} : head.substr(lineEnd + 2);
    while (!rest.empty()) {
      auto e = rest.find("\r\n");
      std::string_view h = rest.substr(0, e);
      rest = e == std::string_view::npos ? std::string_view{} : rest.substr(e + 2);
      auto colon = h.find(':');
      // Header lines without a colon are skipped, not rejected.
      if (colon == std::string_view::npos) continue;
      req.headers.emplace_back(std::string(trim(h.substr(0, colon))), std::string(trim(h.substr(colon + 1))));
    }
    buffer.erase(0, headEnd + 4);
    size_t length = 0;
    std::string cl = headerValue(req.headers, "Content-Length");
    // Parses leading digits only: "12x" gives 12, and "abc" leaves 0, so no body is read.
    if (!cl.empty()) std::from_chars(cl.data(), cl.data() + cl.size(), length);
    if (length > kMaxRequestBody) {
      garbage = true;
      return std::nullopt;
    }
    while (buffer.size() < length) {
      size_t n = readSome(chunk, sizeof chunk);
      // A client leaving mid-body ends the connection without a 400.
      if (n == 0) return std::nullopt;
      buffer.append(chunk, n);
    }
    req.body = buffer.substr(0, length);
    buffer.erase(0, length);
    // Routing uses the lowercased host without its port; no Host header gives an empty host.
    req.host = hostOnly(headerValue(req.headers, "Host"));
    return req;
  }
};

// ---- Hosts ----

FixtureSite::Host& FixtureSite::Host::route(std::string path, Response response) {
  // The response is copied into the handler and returned by value on every request.
  return route(std::move(path), Handler([r = std::move(response)](const Request&) { return r; }));
}

FixtureSite::Host& FixtureSite::Host::route(std::string path, Handler handler) {
  std::lock_guard lock(site_->mu_);
  // A later route for the same path replaces the earlier one.
  routes_[std::move(path)] = std::move(handler);
  return *this;
}

FixtureSite::Host& FixtureSite::Host::fallback(Response response) {
  std::lock_guard lock(site_->mu_);
  fallback_ = Handler([r = std::move(response)](const Request&) { return r; });
  return *this;
}

FixtureSite::Host& FixtureSite::Host::certificate(CertKey cert) {
  std::lock_guard lock(site_->mu_);
  cert_ = std::move(cert);
  // Drops the cached context, so the next handshake builds one with the new certificate.
  ctx_.reset();
  // The first host given a certificate becomes the default for clients without a matching SNI,
  // unless one is set.
  if (site_->defaultTlsHost_.empty()) site_->defaultTlsHost_ = name_;
  return *this;
}

FixtureSite::Host& FixtureSite::Host::tlsVersions(TlsVersion min, TlsVersion max) {
  std::lock_guard lock(site_->mu_);
  min_ = min;
  max_ = max;
  return *this;
}

// ---- FixtureSite ----

FixtureSite::FixtureSite() {
  // A client that leaves mid-body must not kill the test program; TLS
  // writes go through write(2), which raises SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  // The base context has no certificate; clientHello switches each handshake to a host's context.
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) {
    std::fprintf(stderr, "fixture site: SSL_CTX_new failed: %s\n", sslErrorText().c_str());
    std::abort();
  }
  baseCtx_.reset(ctx, SSL_CTX_free);
  SSL_CTX_set_cipher_list(ctx, kCiphers);
  SSL_CTX_set_security_level(ctx, 0);
  SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
  // 0 lets OpenSSL use its highest supported version.
  SSL_CTX_set_max_proto_version(ctx, 0);
  SSL_CTX_set_client_hello_cb(ctx, &FixtureSite::clientHello, this);
}

FixtureSite::~FixtureSite() { stop(); }

// Hosts are keyed lowercased and made on first use; the unique_ptr keeps the returned reference
// stable while hosts_ grows.
FixtureSite::Host& FixtureSite::host(std::string_view name) {
  std::lock_guard lock(mu_);
  std::string key = lower(name);
  auto& slot = hosts_[key];
  if (!slot) slot.reset(new Host(this, key));
  return *slot;
}

void FixtureSite::defaultTlsHost(std::string_view name) {
  std::lock_guard lock(mu_);
  defaultTlsHost_ = lower(name);
}

// With prefix "/r" and hops 2: "/r0" redirects to base+"/r1", "/r1" to base+"/r2", and "/r2"
// answers with last. An empty base gives relative Locations.
void FixtureSite::redirectChain(std::string_view hostName, std::string_view prefix, int hops, Response last,
                                int status, std::string_view base) {
  Host& h = host(hostName);
  for (int i = 0; i < hops; ++i)
    h.route(std::string(prefix) + std::to_string(i),
            Response::redirect(std::string(base) + std::string(prefix) + std::to_string(i + 1), status));
  h.route(std::string(prefix) + std::to_string(hops), std::move(last));
}

Result<uint16_t> FixtureSite::listen(std::string_view address, uint16_t port) {
  return startListener(address, port, false);
}

Result<uint16_t> FixtureSite::listenTls(std::string_view address, uint16_t port) {
  return startListener(address, port, true);
}

// The wake pipe is made before the first listener thread polls it.
Result<uint16_t> FixtureSite::startListener(std::string_view address, uint16_t port, bool tls) {
  if (stopping_) return fail(code::unavailable, "the site has been stopped");
  if (!makeWakePipe(wake_)) return fail(sockError("pipe", errno));
  auto bound = bindListen(address, port);
  if (!bound) return fail(bound.error());
  auto l = std::make_unique<Listener>();
  l->fd = bound->first;
  l->port = bound->second;
  l->tls = tls;
  l->address = address;
  // The raw pointer stays valid because listeners_ owns the Listener until the site is destroyed.
  Listener* raw = l.get();
  {
    std::lock_guard lock(mu_);
    listeners_.push_back(std::move(l));
  }
  raw->thread = std::thread([this, raw] { acceptLoop(raw); });
  return raw->port;
}

void FixtureSite::acceptLoop(Listener* l) {
  for (;;) {
    int fd = acceptOrWake(l->fd, wake_[0]);
    if (fd < 0) return;
    auto c = std::make_shared<Conn>();
    c->fd = fd;
    c->localAddress = l->address;
    c->localPort = l->port;
    if (l->tls) {
      // Only the SSL object is made here; the handshake runs on the connection's own thread, so a
      // slow client can't block accepting.
      c->ssl = SSL_new(baseCtx_.get());
      SSL_set_fd(c->ssl, fd);
    }
    std::lock_guard lock(mu_);
    // Checked under mu_, so no connection is added after stop() has taken conns_.
    if (stopping_) {
      ::close(fd);
      c->fd = -1;
      return;
    }
    ++connections_;
    c->id = ++lastConnId_;
    // Joins finished connections before each new one, so threads don't pile up across a long test.
    reapThreads();
    conns_.push_back(c);
    c->thread = std::thread([this, c] { serve(c); });
  }
}

// Joins the threads of finished connections; mu_ held.
void FixtureSite::reapThreads() {
  // Joining is quick here, because done is set only when serve() is returning.
  std::erase_if(conns_, [](const std::shared_ptr<Conn>& c) {
    if (!c->done) return false;
    c->thread.join();
    return true;
  });
}

// Runs inside the handshake, before any certificate is chosen, to pick the host by SNI.
int FixtureSite::clientHello(SSL* ssl, int* alert, void* arg) {
  auto* site = static_cast<FixtureSite*>(arg);
  std::string name;
  const unsigned char* p = nullptr;
  size_t len = 0;
  // server_name extension: list length (2), name type (1), name length (2), name.
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_server_name, &p, &len) && len >= 5 && p[2] == 0) {
    size_t n = (size_t{p[3]} << 8) | p[4];
    if (5 + n <= len) name = lower(std::string_view(reinterpret_cast<const char*>(p + 5), n));
  }
  std::lock_guard lock(site->mu_);
  Host* chosen = nullptr;
  // A host counts only if it has a certificate; otherwise the default TLS host is tried.
  if (auto it = site->hosts_.find(name); it != site->hosts_.end() && it->second->cert_) chosen = it->second.get();
  if (!chosen)
    if (auto it = site->hosts_.find(site->defaultTlsHost_); it != site->hosts_.end() && it->second->cert_)
      chosen = it->second.get();
  if (!chosen) {
    *alert = SSL_AD_UNRECOGNIZED_NAME;
    return SSL_CLIENT_HELLO_ERROR;
  }
  auto ctx = site->hostContext(*chosen);
  if (!ctx || !SSL_set_SSL_CTX(ssl, ctx.get())) {
    *alert = SSL_AD_INTERNAL_ERROR;
    return SSL_CLIENT_HELLO_ERROR;
  }
  // Switching the context does not carry its version limits over.
  SSL_set_min_proto_version(ssl, protoVersion(chosen->min_));
  SSL_set_max_proto_version(ssl, protoVersion(chosen->max_));
  return SSL_CLIENT_HELLO_SUCCESS;
}

// The host's TLS context, built on first use; mu_ held.
std::shared_ptr<SSL_CTX> FixtureSite::hostContext(Host& h) {
  // Cached until certificate() resets it; a refused certificate is not cached, so each later
  // handshake tries again.
  if (h.ctx_) return h.ctx_;
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) return nullptr;
  std::shared_ptr<SSL_CTX> owned(ctx, SSL_CTX_free);
  SSL_CTX_set_cipher_list(ctx, kCiphers);
  SSL_CTX_set_security_level(ctx, 0);
  if (SSL_CTX_use_certificate(ctx, h.cert_.cert()) != 1 || SSL_CTX_use_PrivateKey(ctx, h.cert_.key()) != 1) {
    std::fprintf(stderr, "fixture site: certificate for %s refused: %s\n", h.name_.c_str(), sslErrorText().c_str());
    return nullptr;
  }
  h.ctx_ = owned;
  return owned;
}

void FixtureSite::serve(std::shared_ptr<Conn> c) {
  std::string sni;
  std::string version;
  bool ok = true;
  if (c->ssl) {
    // A failed handshake is counted and no request is read; the connection is just closed.
    if (SSL_accept(c->ssl) != 1) {
      ERR_clear_error();
      std::lock_guard lock(mu_);
      ++failedHandshakes_;
      ok = false;
    } else {
      if (const char* name = SSL_get_servername(c->ssl, TLSEXT_NAMETYPE_host_name)) sni = name;
      version = SSL_get_version(c->ssl);
    }
  }
  // One pass per request on a keep-alive connection.
  while (ok && !stopping_) {
    bool garbage = false;
    auto req = c->readRequest(garbage);
    if (!req) {
      if (garbage) c->writeAll("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      break;
    }
    req->tls = c->ssl != nullptr;
    req->sni = sni;
    req->tlsVersion = version;
    req->connection = c->id;
    req->localAddress = c->localAddress;
    req->localPort = c->localPort;
    // Recorded before the handler runs, so tests see a request whose answer is still delayed or
    // stalled.
    requestStarted(*c, *req);
    Response r;
    if (auto handler = findRoute(req->host, req->path)) {
      try {
        // The handler runs without mu_, since findRoute returned a copy.
        r = (*handler)(*req);
      } catch (const std::exception& e) {
        // A throwing handler becomes a 500 whose text is the exception's message.
        r = Response::text(std::string("handler failed: ") + e.what(), 500);
      }
    } else {
      r = Response::text("no route for " + req->host + req->path + "\n", 404);
    }
    bool keep = answer(*c, *req, r);
    requestEnded(*c);
    std::string connHeader = lower(req->header("Connection"));
    // HTTP/1.0 closes unless the client asked for keep-alive; HTTP/1.1 closes only when asked to
    // or when the answer requires it.
    if (!keep || connHeader == "close" || (req->version == "HTTP/1.0" && connHeader != "keep-alive")) break;
  }
  // close_notify is sent only after a good handshake and never after a reset.
  if (c->ssl && !c->abortive && ok) SSL_shutdown(c->ssl);
  ERR_clear_error();
  {
    // Closed under mu_, so stop() never shuts down an fd number that has already been closed and
    // reused.
    std::lock_guard lock(mu_);
    ::close(c->fd);
    c->fd = -1;
  }
  c->done = true;
}

// Returns a copy of the handler, taken under mu_. An unknown host gives nullopt and so a 404; a
// known host without the path gets its fallback_.
std::optional<Handler> FixtureSite::findRoute(const std::string& hostName, const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = hosts_.find(hostName);
  if (it == hosts_.end()) return std::nullopt;
  const Host& h = *it->second;
  if (auto r = h.routes_.find(path); r != h.routes_.end()) return r->second;
  return h.fallback_;
}

// Waits until `until` (or, when releasable and not given, until release());
// false when the client left or the site is stopping.
bool FixtureSite::pause(Conn& c, std::optional<Clock::time_point> until, bool releasable) {
  // Polls in 10 ms ticks for a hangup. An `until` 25 ms away waits 10, 10, then 5 ms.
  for (;;) {
    if (stopping_) return false;
    // Nothing here resets released_, so after release() every later stall passes at once.
    if (releasable && released_) return true;
    auto tick = kTick;
    if (until) {
      auto now = Clock::now();
      if (now >= *until) return true;
      tick = std::min(tick, std::chrono::ceil<std::chrono::milliseconds>(*until - now));
    }
    pollfd p{c.fd, POLLRDHUP, 0};
    // POLLRDHUP notices a client that has shut down its side while the answer is held back.
    if (::poll(&p, 1, static_cast<int>(tick.count())) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
      return false;
  }
}

// Sends r; returns whether the connection may carry another request.
bool FixtureSite::answer(Conn& c, const Request& req, const Response& r) {
  // Steps go in a fixed order: delay, stall, reset, interim answers, head, body.
  if (r.delay.count() > 0 && !pause(c, Clock::now() + r.delay, false)) return false;
  if (r.stall && !pause(c, std::nullopt, true)) return false;
  if (r.reset) {
    // A zero linger makes the close in serve() send a reset instead of an orderly close.
    linger lg{1, 0};
    ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    c.abortive = true;
    return false;
  }
  auto headerBlock = [](const Headers& hs) {
    std::string out;
    for (const auto& [k, v] : hs) out += k + ": " + v + "\r\n";
    return out;
  };
  for (const auto& i : r.interim) {
    std::string s = "HTTP/1.1 " + std::to_string(i.status) + " " + reasonFor(i.status) + "\r\n" +
                    headerBlock(i.headers) + "\r\n";
    if (!c.writeAll(s)) return false;
  }
  // Cut, endless and closing answers all end the connection after being sent.
  bool closing = r.close || r.endless || r.closeAfter.has_value();
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " +
                     (r.reason.empty() ? std::string(reasonFor(r.status)) : r.reason) + "\r\n" +
                     headerBlock(r.headers);
  // The length comes from the full body, even when closedAfter will cut it.
  if (!r.endless && !hasHeader(r.headers, "Content-Length") && !hasHeader(r.headers, "Transfer-Encoding"))
    head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  if (closing && !hasHeader(r.headers, "Connection")) head += "Connection: close\r\n";
  head += "\r\n";
  // HEAD, 204 and 304 get the head only, whatever body the response carries.
  bool bodyless = req.method == "HEAD" || r.status == 204 || r.status == 304;
  // A head-only answer still goes through finalWrite, so the request ends before its last byte.
  if (bodyless || (r.body.empty() && !r.endless)) return finalWrite(c, head) && !closing;
  if (!c.writeAll(head)) return false;

  if (r.endless) {
    if (!c.writeAll(r.body)) return false;
    std::string filler(16384, 'x');
    // Starting from the body's size, the count grows by 16384 per pass. With trickling, each pass
    // sends only trickleBytes after a pause.
    for (size_t sent = r.body.size(); sent < kEndlessCap && !stopping_; sent += filler.size()) {
      if (r.trickleBytes && !pause(c, Clock::now() + r.trickleEvery, false)) return false;
      if (!c.writeAll(r.trickleBytes ? std::string_view(filler).substr(0, r.trickleBytes) : filler)) return false;
    }
    // An endless answer always ends the connection.
    return false;
  }
  std::string_view body = r.body;
  if (r.closeAfter) body = body.substr(0, std::min(*r.closeAfter, body.size()));
  // A cut answer ends when serve() closes the connection.
  auto send = [&](std::string_view piece, bool last) {
    // A cut answer never uses finalWrite; its request ends in serve() after answer() returns.
    return last && !r.closeAfter ? finalWrite(c, piece) : c.writeAll(piece);
  };
  if (r.trickleBytes) {
    while (!body.empty()) {
      if (!pause(c, Clock::now() + r.trickleEvery, false)) return false;
      auto piece = body.substr(0, r.trickleBytes);
      // The last piece goes through finalWrite, so the request ends just before its final byte.
      if (!send(piece, piece.size() == body.size())) return false;
      body.remove_prefix(piece.size());
    }
  } else if (!send(body, true)) {
    return false;
  }
  return !closing;
}

// A request counts as open until its client could have seen the whole
// answer, or has hung up: otherwise a client that goes on to its next
// request at once could be seen overlapping with its previous one.
void FixtureSite::requestStarted(Conn& c, const Request& req) {
  // Each request start rechecks the other open requests for hangups.
  std::lock_guard lock(mu_);
  // Clients that hung up on an answer still being stalled, delayed or
  // streamed are no longer waiting for it; their handlers notice later.
  std::vector<uint64_t> gone;
  for (const auto& [id, o] : openRequests_) {
    pollfd p{o.fd, POLLRDHUP, 0};
    // A zero timeout only checks, without blocking the thread holding mu_.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) gone.push_back(id);
  }
  for (auto id : gone) endLocked(id);
  requests_.push_back(req);
  // Keyed by connection, so each connection has at most one open request.
  openRequests_[c.id] = {req.host, c.fd};
  // maxOpen_ is the most requests open at once since the last clearRecords.
  maxOpen_ = std::max(maxOpen_, ++open_);
  auto& n = openByHost_[req.host];
  ++n;
  maxByHost_[req.host] = std::max(maxByHost_[req.host], n);
  changed_.notify_all();
}

// An id not open is ignored, so ending a request twice, by finalWrite and then serve(), is
// harmless.
void FixtureSite::endLocked(uint64_t conn) {
  auto it = openRequests_.find(conn);
  if (it == openRequests_.end()) return;
  --open_;
  --openByHost_[it->second.host];
  openRequests_.erase(it);
  changed_.notify_all();
}

void FixtureSite::requestEnded(Conn& c) {
  std::lock_guard lock(mu_);
  endLocked(c.id);
}

// Writes the answer's last bytes, ending the request just before the very
// last one, which is what lets the client finish.
bool FixtureSite::finalWrite(Conn& c, std::string_view data) {
  if (data.size() > 1 && !c.writeAll(data.substr(0, data.size() - 1))) return false;
  requestEnded(c);
  return data.empty() || c.writeAll(data.substr(data.size() - 1));
}

// Lets every stalled answer, present and later, go on.
void FixtureSite::release() { released_ = true; }

void FixtureSite::stop() {
  // Only the first call does anything, including the call from the destructor.
  if (stopping_.exchange(true)) return;
  if (wake_[1] >= 0) {
    char b = 1;
    // One byte wakes every accept thread, since none of them reads it.
    [[maybe_unused]] auto n = ::write(wake_[1], &b, 1);
  }
  std::vector<Listener*> ls;
  {
    std::lock_guard lock(mu_);
    for (auto& l : listeners_) ls.push_back(l.get());
  }
  for (auto* l : ls) {
    // Listener threads are joined before their fds are closed, so none polls a closed fd.
    if (l->thread.joinable()) l->thread.join();
    ::close(l->fd);
    l->fd = -1;
  }
  std::vector<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard lock(mu_);
    // Wakes handlers blocked in a read or write; waiting ones see stopping_.
    for (auto& c : conns_)
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    // Joined outside mu_, because each serve() takes mu_ as it finishes.
    conns.swap(conns_);
  }
  for (auto& c : conns) c->thread.join();
  // Closed last, once every thread that polls it has been joined.
  closePipe(wake_);
}

std::vector<Request> FixtureSite::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

// Host names are compared lowercased, as they were recorded.
std::vector<Request> FixtureSite::requests(std::string_view hostName) const {
  std::string key = lower(hostName);
  std::lock_guard lock(mu_);
  std::vector<Request> out;
  for (const auto& r : requests_)
    if (r.host == key) out.push_back(r);
  return out;
}

size_t FixtureSite::connections() const {
  std::lock_guard lock(mu_);
  return connections_;
}

size_t FixtureSite::failedHandshakes() const {
  std::lock_guard lock(mu_);
  return failedHandshakes_;
}

size_t FixtureSite::open() const {
  std::lock_guard lock(mu_);
  return open_;
}

size_t FixtureSite::maxOpen() const {
  std::lock_guard lock(mu_);
  return maxOpen_;
}

size_t FixtureSite::maxOpen(std::string_view hostName) const {
  std::lock_guard lock(mu_);
  auto it = maxByHost_.find(lower(hostName));
  return it == maxByHost_.end() ? 0 : it->second;
}

// Maxima restart from the current open counts, so requests still open keep counting.
void FixtureSite::clearRecords() {
  std::lock_guard lock(mu_);
  requests_.clear();
  maxOpen_ = open_;
  maxByHost_.clear();
  for (const auto& [h, n] : openByHost_)
    if (n) maxByHost_[h] = n;
  connections_ = 0;
  failedHandshakes_ = 0;
}

// changed_ is notified by requestStarted and endLocked, so this rechecks on each start or end.
bool FixtureSite::waitForRequests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

bool FixtureSite::waitForOpen(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return open_ >= n; });
}

// ---- Canary ----

Canary::~Canary() { stop(); }

// Accepts connections and closes them at once, only counting them.
Result<uint16_t> Canary::listen(std::string_view address, uint16_t port) {
  if (stopping_) return fail(code::unavailable, "the canary has been stopped");
  if (!makeWakePipe(wake_)) return fail(sockError("pipe", errno));
  auto bound = bindListen(address, port);
  if (!bound) return fail(bound.error());
  auto s = std::make_unique<Socket>();
  s->fd = bound->first;
  int fd = s->fd;
  s->thread = std::thread([this, fd] {
    for (;;) {
      pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      // On EINTR the loop goes on to check the sockets anyway; any other poll error ends the
      // thread.
      if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
      if (p[1].revents) return;
      std::lock_guard lock(mu_);
      drainLocked(fd);
    }
  });
  sockets_.push_back(std::move(s));
  return bound->second;
}

// The listener is non-blocking, so this takes every queued connection and stops at EAGAIN.
size_t Canary::drainLocked(int fd) {
  for (int c; (c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0 || errno == EINTR;)
    if (c >= 0) {
      ++accepted_;
      ::close(c);
    }
  return accepted_;
}

// Drains synchronously, so connections still queued, not yet seen by the thread, are counted too.
size_t Canary::accepted() {
  std::lock_guard lock(mu_);
  for (auto& s : sockets_) drainLocked(s->fd);
  return accepted_;
}

void Canary::stop() {
  // Once only; the wake byte ends every socket's thread before its fd is closed.
  if (stopping_.exchange(true)) return;
  if (wake_[1] >= 0) {
    char b = 1;
    [[maybe_unused]] auto n = ::write(wake_[1], &b, 1);
  }
  for (auto& s : sockets_) {
    s->thread.join();
    ::close(s->fd);
  }
  sockets_.clear();
  closePipe(wake_);
}

}  // namespace bm::testing
