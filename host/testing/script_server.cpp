/*
 * Runs scripted line-protocol servers for tests. Each listener has a thread that accepts
 * connections, and each connection has a thread that plays one script of steps, optionally over
 * TLS, and then keeps reading until the client leaves. Each connection's activity goes into a
 * ScriptConnection in records_, indexed in accept order, which tests read through connection(),
 * problems() and the wait methods. mu_ guards scripts_, conns_ and records_, and changed_ is
 * notified on each new and each ended connection. stop() sets stopping_, wakes accept loops
 * through the wake_ pipe and blocked connections with shutdown(), then joins every thread.
 */
#include "testing/script_server.h"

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
#include <cstdio>
#include <cstdlib>

namespace bm::testing {

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting step looks for a departed client or a stop.
constexpr std::chrono::milliseconds kTick{10};
// Once more than this (1 MiB) is buffered without a newline, an expect step stops reading and
// records the line as missing.
constexpr size_t kMaxLine = 1 << 20;
// The placeholder that send steps replace with the client's last tag, and that expect patterns may
// start with.
constexpr std::string_view kTag = "$TAG";

// Binds a listening TCP socket to a numeric IPv4 or IPv6 address and returns it with the port
// actually bound. Only inet_pton parses the address, so names such as localhost are refused.
Result<std::pair<int, uint16_t>> bindListen(std::string_view address, uint16_t port) {
  sockaddr_storage ss{};
  socklen_t len = 0;
  std::string addr(address);
  int family = AF_INET;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
  if (inet_pton(AF_INET, addr.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    len = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, addr.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    len = sizeof(sockaddr_in6);
    family = AF_INET6;
  } else {
    return fail(code::invalid, "not a numeric address: " + addr);
  }
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(sysError(errno));
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // IPV6_V6ONLY keeps an IPv6 socket from also taking the IPv4 port of the same number, so both
  // families can listen on one port.
  if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 64) != 0) {
    Error e = sysError(errno);
    ::close(fd);
    e.message = "listening on " + addr + " port " + std::to_string(port) + ": " + e.message;
    return fail(e);
  }
  // Asked after bind, so port 0 reports the port the kernel chose.
  sockaddr_storage got{};
  socklen_t gotLen = sizeof got;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&got), &gotLen);
  uint16_t actual = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&got)->sin_port)
                                      : ntohs(reinterpret_cast<sockaddr_in6*>(&got)->sin6_port);
  return std::pair{fd, actual};
}

// The text up to the first space, or the whole line when it has none: "a1 STARTTLS" gives "a1".
std::string firstWord(std::string_view line) { return std::string(line.substr(0, line.find(' '))); }

// Replaces each $TAG with tag: "$TAG OK" with tag "a1" gives "a1 OK". When no further $TAG is
// found, hit is npos and substr copies the rest.
std::string withTag(std::string_view bytes, const std::string& tag) {
  std::string out;
  for (size_t at = 0;;) {
    size_t hit = bytes.find(kTag, at);
    out.append(bytes.substr(at, hit - at));
    if (hit == std::string_view::npos) return out;
    out += tag;
    at = hit + kTag.size();
  }
}

// A leading $TAG skips the line's first word but keeps its space. Pattern "$TAG STARTTLS" becomes
// " STARTTLS", and line "a1 STARTTLS" becomes " STARTTLS" as well. A line with no space is emptied
// whole, because min caps npos at its size. A trailing * then compares the part before it as a
// prefix.
bool lineMatches(std::string_view pattern, std::string_view line) {
  if (pattern.starts_with(kTag)) {
    pattern.remove_prefix(kTag.size());
    line.remove_prefix(std::min(line.size(), line.find(' ')));
  }
  if (pattern.ends_with('*')) return line.starts_with(pattern.substr(0, pattern.size() - 1));
  return line == pattern;
}

}  // namespace

// ---- Steps ----

ScriptStep ScriptStep::send(std::string bytes) { return {Kind::Send, std::move(bytes), std::nullopt, 0}; }
ScriptStep ScriptStep::expectLine(std::string line) { return {Kind::ExpectLine, std::move(line), std::nullopt, 0}; }
ScriptStep ScriptStep::stall(std::optional<std::chrono::milliseconds> d) { return {Kind::Stall, {}, d, 0}; }
ScriptStep ScriptStep::closeAfter(std::string bytes, uint64_t n) {
  return {Kind::CloseAfter, std::move(bytes), std::nullopt, n};
}
ScriptStep ScriptStep::close() { return {Kind::Close, {}, std::nullopt, 0}; }
ScriptStep ScriptStep::sendForever(std::string line) { return {Kind::Forever, std::move(line), std::nullopt, 0}; }
ScriptStep ScriptStep::hugeLiteral(std::string prefix, uint64_t size) {
  return {Kind::HugeLiteral, std::move(prefix), std::nullopt, size};
}
ScriptStep ScriptStep::startTls(std::string injected) {
  return {Kind::StartTls, std::move(injected), std::nullopt, 0};
}

ScriptStep ScriptStep::keyUpdate() { return {Kind::KeyUpdate, {}, std::nullopt, 0}; }

// ---- Connections ----

struct ScriptServer::Listener {
  int fd = -1;
  bool tls = false;
  std::thread thread;
};

// One accepted connection, owned by conns_. index names both its entry in records_ and the script
// it plays.
struct ScriptServer::Conn {
  int fd = -1;
  SSL* ssl = nullptr;
  size_t index = 0;
  bool implicitTls = false;
  std::string buffer;  // read but not yet taken by an expect step
  // First word of the last matched line, which send steps put in place of $TAG; it is empty until
  // an expect step matches.
  std::string tag;
  std::thread thread;

  ~Conn() {
    if (ssl) SSL_free(ssl);
  }

  // > 0 bytes read; 0 when the client left or the connection failed.
  size_t readSome(char* buf, size_t n) {
    if (ssl) {
      // ERR_clear_error keeps a failed call from leaving errors queued for later OpenSSL calls on
      // this thread.
      int r = SSL_read(ssl, buf, static_cast<int>(n));
      ERR_clear_error();
      return r > 0 ? static_cast<size_t>(r) : 0;
    }
    for (;;) {
      ssize_t r = ::recv(fd, buf, n, 0);
      // A read interrupted by a signal is retried rather than taken as the client leaving.
      if (r < 0 && errno == EINTR) continue;
      return r > 0 ? static_cast<size_t>(r) : 0;
    }
  }

  bool writeAll(std::string_view data) {
    while (!data.empty()) {
      ssize_t r;
      if (ssl) {
        // SSL_write takes an int length, so at most 1 MiB goes out per call and the loop sends the
        // rest.
        r = SSL_write(ssl, data.data(), static_cast<int>(std::min<size_t>(data.size(), 1 << 20)));
        ERR_clear_error();
      } else {
        // MSG_NOSIGNAL makes a send to a departed client return an error instead of raising
        // SIGPIPE.
        r = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
      }
      if (r <= 0) return false;
      data.remove_prefix(static_cast<size_t>(r));
    }
    return true;
  }
};

ScriptServer::ScriptServer() {
  // TLS writes to a client that left go through write(2), which raises SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) {
    std::fprintf(stderr, "script server: SSL_CTX_new failed\n");
    std::abort();
  }
  ctx_.reset(ctx, SSL_CTX_free);
  // Every accept loop polls the read end of this pipe. stop() writes one byte and never reads it,
  // so the pipe stays readable for all of them.
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "script server: pipe failed\n");
    std::abort();
  }
}

ScriptServer::~ScriptServer() { stop(); }

void ScriptServer::certificate(CertKey cert) {
  std::lock_guard lock(mu_);
  // SSL_CTX_use_PrivateKey checks the key against the certificate just loaded, and either refusal
  // aborts.
  if (SSL_CTX_use_certificate(ctx_.get(), cert.cert()) != 1 || SSL_CTX_use_PrivateKey(ctx_.get(), cert.key()) != 1) {
    std::fprintf(stderr, "script server: certificate refused\n");
    std::abort();
  }
}

void ScriptServer::add(Script script) {
  std::lock_guard lock(mu_);
  // Each connection copies its script when its thread starts, so a script added later still
  // reaches connections that begin after it.
  scripts_.push_back(std::move(script));
}

Result<uint16_t> ScriptServer::listen(std::string_view address, uint16_t port) { return start(address, port, false); }

Result<uint16_t> ScriptServer::listenTls(std::string_view address, uint16_t port) { return start(address, port, true); }

// Returns the bound port. The listener is stored under mu_ before its thread starts, and
// listeners_ owns it by unique_ptr, which keeps the raw pointer valid.
Result<uint16_t> ScriptServer::start(std::string_view address, uint16_t port, bool tls) {
  if (stopping_) return fail(code::unavailable, "the script server has been stopped");
  auto bound = bindListen(address, port);
  if (!bound) return fail(bound.error());
  auto l = std::make_unique<Listener>();
  l->fd = bound->first;
  l->tls = tls;
  Listener* raw = l.get();
  {
    std::lock_guard lock(mu_);
    listeners_.push_back(std::move(l));
  }
  raw->thread = std::thread([this, raw] { acceptLoop(raw); });
  return bound->second;
}

void ScriptServer::acceptLoop(Listener* l) {
  for (;;) {
    // Waits on the listening socket and the wake pipe together with no timeout; a readable pipe
    // means stop() ran.
    pollfd p[2] = {{l->fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    int fd = ::accept4(l->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Holding mu_ until the thread starts means stop() either sees stopping_ here first or finds
    // this connection when it shuts connections down.
    std::lock_guard lock(mu_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    // index is taken before emplace_back, so connection i records into records_[i] and plays
    // script i.
    c->index = records_.size();
    c->implicitTls = l->tls;
    records_.emplace_back();
    Conn* raw = c.get();
    conns_.push_back(std::move(c));
    raw->thread = std::thread([this, raw] { serve(*raw); });
    changed_.notify_all();
  }
}

// Returns a copy, so the connection plays it without holding mu_. Past the last script, the last
// one repeats: with two scripts, connection 5 plays script 1. With no scripts, the connection only
// records what the client sends.
Script ScriptServer::scriptFor(size_t i) const {
  std::lock_guard lock(mu_);
  if (scripts_.empty()) return {};
  return scripts_[std::min(i, scripts_.size() - 1)];
}

void ScriptServer::serve(Conn& c) {
  // An implicit-TLS connection reaches its script only after a successful handshake.
  bool going = !c.implicitTls || handshake(c);
  if (going) {
    for (const auto& step : scriptFor(c.index))
      if (stopping_ || !(going = play(c, step))) break;
  }
  // Only a script that ran out, or was cut short by stop, goes on to drain. A step that returned
  // false ends the connection at once.
  if (going) drainUntilGone(c);
  // The fd is closed and cleared under mu_, so stop() never shuts down a descriptor that has
  // already been closed.
  std::lock_guard lock(mu_);
  ::close(c.fd);
  c.fd = -1;
  records_[c.index].ended = true;
  changed_.notify_all();
}

// Plays one step; false ends the connection.
bool ScriptServer::play(Conn& c, const ScriptStep& s) {
  using K = ScriptStep::Kind;
  switch (s.kind) {
    case K::Send:
      return c.writeAll(withTag(s.bytes, c.tag));
    case K::ExpectLine:
      return expect(c, s);
    case K::Stall:
      return pause(c, s.duration);
    case K::CloseAfter:
      // A count beyond the length of bytes sends all of them. The write result is ignored because
      // the connection ends either way.
      c.writeAll(std::string_view(s.bytes).substr(0, std::min<uint64_t>(s.count, s.bytes.size())));
      return false;
    case K::Close:
      return false;
    case K::Forever:
      // Ends only through a failed write or stop(), whose shutdown makes a blocked write fail.
      while (!stopping_)
        if (!c.writeAll(s.bytes)) return false;
      return false;
    case K::HugeLiteral: {
      if (!c.writeAll(s.bytes + "{" + std::to_string(s.count) + "}\r\n")) return false;
      std::string filler(16384, 'x');
      // Filler goes out in 16384-byte pieces, with the last piece cut to what is left: a size of
      // 40000 goes out as 16384, 16384 and 7232. Stopping early still returns true, and serve then
      // stops before the next step.
      for (uint64_t sent = 0; sent < s.count && !stopping_; sent += filler.size())
        if (!c.writeAll(std::string_view(filler).substr(0, std::min<uint64_t>(filler.size(), s.count - sent))))
          return false;
      return true;
    }
    case K::StartTls:
      // The injected bytes go out in plain text on the socket before SSL_accept runs on it.
      if (!s.bytes.empty() && !c.writeAll(s.bytes)) return false;
      return handshake(c);
    case K::KeyUpdate:
      if (!c.ssl) return true;
      // SSL_key_update only schedules the message; SSL_do_handshake sends it.
      if (SSL_key_update(c.ssl, SSL_KEY_UPDATE_NOT_REQUESTED) != 1 || SSL_do_handshake(c.ssl) != 1) {
        ERR_clear_error();
        return false;
      }
      return true;
  }
  return false;
}

// Reads until the buffer holds a newline, recording every chunk, then takes one line and matches
// it. Bytes after the newline stay in the buffer for the next expect step. A close, a failed read
// or an over-long line is recorded as a missing line.
bool ScriptServer::expect(Conn& c, const ScriptStep& s) {
  char chunk[16384];
  size_t lf;
  while ((lf = c.buffer.find('\n')) == std::string::npos) {
    size_t n = c.buffer.size() > kMaxLine ? 0 : c.readSome(chunk, sizeof chunk);
    if (n == 0) {
      std::lock_guard lock(mu_);
      records_[c.index].problems.push_back("expected \"" + s.bytes + "\", the client sent no such line");
      return false;
    }
    record(c, std::string_view(chunk, n));
    c.buffer.append(chunk, n);
  }
  // Only a CR directly before the LF is removed, so "a1 OK\r\n" and "a1 OK\n" both give "a1 OK".
  std::string line = c.buffer.substr(0, lf > 0 && c.buffer[lf - 1] == '\r' ? lf - 1 : lf);
  c.buffer.erase(0, lf + 1);
  std::lock_guard lock(mu_);
  // The line is recorded even when it fails to match, so lines shows what came instead.
  records_[c.index].lines.push_back(line);
  if (!lineMatches(s.bytes, line)) {
    records_[c.index].problems.push_back("expected \"" + s.bytes + "\", got \"" + line + "\"");
    return false;
  }
  c.tag = firstWord(line);
  return true;
}

// Waits for d (nullopt: until stop); false when the client left or stop().
bool ScriptServer::pause(Conn& c, std::optional<std::chrono::milliseconds> d) {
  // With no deadline, only a stop or a hang-up ends the wait.
  auto until = d ? std::optional(Clock::now() + *d) : std::nullopt;
  for (;;) {
    if (stopping_) return false;
    auto tick = kTick;
    if (until) {
      auto now = Clock::now();
      if (now >= *until) return true;
      // The poll waits at most kTick and never past the deadline. ceil turns a remaining 0.3 ms
      // into 1 ms, not 0.
      tick = std::min(tick, std::chrono::ceil<std::chrono::milliseconds>(*until - now));
    }
    // Only hang-up events are requested, so data the client sends during a stall does not end it
    // and stays unread.
    pollfd p{c.fd, POLLRDHUP, 0};
    if (::poll(&p, 1, static_cast<int>(tick.count())) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
      return false;
  }
}

// ~Conn frees the SSL object. SSL_accept blocks until the client finishes the handshake, leaves,
// or stop() shuts the socket down.
bool ScriptServer::handshake(Conn& c) {
  c.ssl = SSL_new(ctx_.get());
  if (!c.ssl) return false;
  SSL_set_fd(c.ssl, c.fd);
  if (SSL_accept(c.ssl) != 1) {
    ERR_clear_error();
    return false;
  }
  std::lock_guard lock(mu_);
  records_[c.index].tls = true;
  if (const char* name = SSL_get_servername(c.ssl, TLSEXT_NAMETYPE_host_name)) records_[c.index].sni = name;
  return true;
}

// Stop's shutdown makes a blocked read return 0, which ends the loop.
void ScriptServer::drainUntilGone(Conn& c) {
  char chunk[16384];
  while (!stopping_)
    if (size_t n = c.readSome(chunk, sizeof chunk); n > 0) {
      record(c, std::string_view(chunk, n));
    } else {
      return;
    }
}

void ScriptServer::record(Conn& c, std::string_view bytes) {
  std::lock_guard lock(mu_);
  records_[c.index].received.append(bytes);
}

void ScriptServer::stop() {
  // exchange lets only the first call, explicit or from the destructor, do the work.
  if (stopping_.exchange(true)) return;
  char b = 1;
  [[maybe_unused]] auto n = ::write(wake_[1], &b, 1);
  // Joining listeners first means no connection is added to conns_ while it is walked below.
  for (auto& l : listeners_) {
    l->thread.join();
    ::close(l->fd);
  }
  {
    // Wakes steps blocked in a read or write; waiting ones see stopping_.
    std::lock_guard lock(mu_);
    for (auto& c : conns_)
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
  }
  // Joined after mu_ is released, because each serve takes mu_ before it returns.
  for (auto& c : conns_) c->thread.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
}

size_t ScriptServer::connections() const {
  std::lock_guard lock(mu_);
  return records_.size();
}

ScriptConnection ScriptServer::connection(size_t i) const {
  std::lock_guard lock(mu_);
  return i < records_.size() ? records_[i] : ScriptConnection{};
}

std::vector<std::string> ScriptServer::problems() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  // Each problem is prefixed with its connection's index, as in "connection 1: expected ...".
  for (size_t i = 0; i < records_.size(); ++i)
    for (const auto& p : records_[i].problems) out.push_back("connection " + std::to_string(i) + ": " + p);
  return out;
}

bool ScriptServer::waitForConnections(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return records_.size() >= n; });
}

bool ScriptServer::waitForEnded(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  // Counts connections whose thread has finished, whatever the reason.
  return changed_.wait_for(lock, timeout, [&] {
    return std::count_if(records_.begin(), records_.end(), [](const auto& r) { return r.ended; }) >=
           static_cast<long>(n);
  });
}

}  // namespace bm::testing
