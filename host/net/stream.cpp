/*
 * Implements Stream as a non-copyable handle over Impl, which owns the socket, the SSL object
 * while encrypted, and the sliding deadline. Every read and write tries the socket or SSL call
 * first and, when it would block, waits through waitFd, whose deadline callback reads armed and
 * deadline under the mutex. Readiness restarts the deadline. arm and disarm may come from another
 * thread, and close only flags the stream closed and shuts the socket down. startTls drains
 * plaintext, then runs the same upgrade that dial uses for TLS from the first byte.
 */
#include "net/stream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "net/fd_wait.h"
#include "net/tcp_connect.h"
#include "net/tls_client.h"

namespace bm::net {

namespace {

using Clock = std::chrono::steady_clock;

// What startTls throws away at most: bytes the server sent before our
// hello cannot be part of the handshake.
constexpr size_t kDrainCap = 1 << 20;

// Strips one pair of enclosing brackets, so "[::1]" becomes "::1"; a lone "[" or "]" is kept.
std::string withoutBrackets(std::string h) {
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') return h.substr(1, h.size() - 2);
  return h;
}

}  // namespace

struct Stream::Impl {
  int fd = -1;
  SSL* ssl = nullptr;
  std::string host;
  std::string where;  // "host:port", for messages
  std::chrono::milliseconds timeout{0};
  std::shared_ptr<X509_STORE> roots;
  ContextPtr life;
  std::atomic<bool> closed{false};

  mutable std::mutex mu;  // armed and deadline; arm/disarm may come from another thread
  // A new stream is armed; dial() gives deadline its first value through extend() once connected.
  bool armed = true;
  Clock::time_point deadline;

  ~Impl() {
    if (ssl) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
  }

  // Progress while disarmed leaves the deadline alone, so a later arm() must set it afresh.
  void extend() {
    std::lock_guard lock(mu);
    if (armed) deadline = Clock::now() + timeout;
  }

  std::optional<Clock::time_point> currentDeadline() const {
    std::lock_guard lock(mu);
    return armed ? std::optional(deadline) : std::nullopt;
  }

  Error closedError() const { return streamError(StreamFailure::Closed, "the connection to " + where + " is closed"); }

  // Waits for the socket; bytes moving (readiness) count as progress.
  Status wait(short events) {
    if (closed) return fail(closedError());
    switch (waitFd(fd, events, [this] { return currentDeadline(); }, life.get())) {
      case WaitEnd::Ready:
        // With a 20 s time-out, a byte after 15 s grants 20 s more from then.
        extend();
        return {};
      case WaitEnd::Cancelled:
        return fail(streamError(StreamFailure::Cancelled, "the exchange with " + where + " was cancelled"));
      case WaitEnd::TimedOut:
        break;
    }
    return fail(streamError(StreamFailure::TimedOut,
                            where + " made no progress within " + std::to_string(timeout.count()) + " ms"));
  }

  // After an SSL call returned r <= 0: waits when it asks to, else the typed failure.
  Status afterSsl(int r) {
    // The direction to wait in comes from the error, not from the call: a TLS read can need to
    // write, and a write can need to read.
    int err = SSL_get_error(ssl, r);
    if (err == SSL_ERROR_WANT_READ) return wait(POLLIN);
    if (err == SSL_ERROR_WANT_WRITE) return wait(POLLOUT);
    return fail(tlsFailure(ssl, err, where));
  }

  Status handshake() {
    for (;;) {
      ERR_clear_error();
      int r = SSL_do_handshake(ssl);
      if (r == 1) return {};
      if (auto st = afterSsl(r); !st) return st;
    }
  }

  Status upgrade() {
    auto made = newTlsClient(fd, host, roots, where);
    if (!made) return fail(made.error());
    ssl = *made;
    // The handshake gets a full time-out of its own, counted from here.
    extend();
    if (auto st = handshake(); !st) {
      // A failed handshake leaves the stream closed, so later calls fail with closedError().
      SSL_free(ssl);
      ssl = nullptr;
      closeSocket();
      return st;
    }
    return {};
  }

  // Anything already waiting on the socket was sent before our hello, so it
  // is not the server's TLS: plaintext injected after a STARTTLS answer.
  void drainPlaintext() {
    char buf[4096];
    // Stops at the first empty read, end or error, or once at least kDrainCap bytes are gone, so a
    // server that keeps sending cannot hold startTls here.
    for (size_t dropped = 0; dropped < kDrainCap;) {
      ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) return;
      dropped += static_cast<size_t>(n);
    }
  }

  Result<size_t> readPlain(std::span<char> buf) {
    for (;;) {
      ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
      if (n > 0) return static_cast<size_t>(n);
      // recv returning 0 is the peer's orderly end; it is reported as Closed because readSome
      // never returns 0.
      if (n == 0) return fail(streamError(StreamFailure::Closed, where + " closed the connection"));
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(socketFailure(errno));
      if (auto st = wait(POLLIN); !st) return fail(st.error());
    }
  }

  Result<size_t> readTls(std::span<char> buf) {
    int want = static_cast<int>(std::min<size_t>(buf.size(), INT_MAX));
    for (;;) {
      ERR_clear_error();
      int r = SSL_read(ssl, buf.data(), want);
      if (r > 0) return static_cast<size_t>(r);
      if (auto st = afterSsl(r); !st) return fail(st.error());
    }
  }

  Result<size_t> writeSome(std::string_view bytes) {
    for (;;) {
      if (ssl) {
        ERR_clear_error();
        int r = SSL_write(ssl, bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX)));
        if (r > 0) return static_cast<size_t>(r);
        if (auto st = afterSsl(r); !st) return fail(st.error());
        continue;
      }
      // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE, and
      // socketFailure reports it as Closed.
      ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(socketFailure(errno));
      if (auto st = wait(POLLOUT); !st) return fail(st.error());
    }
  }

  Error socketFailure(int err) const {
    // ETIMEDOUT comes from the kernel, for example when keep-alive probes go unanswered.
    // ECONNRESET gets its own wording, and every other errno is Closed with its text.
    if (err == ETIMEDOUT) return streamError(StreamFailure::TimedOut, where + " stopped answering");
    std::string how = err == ECONNRESET ? " reset the connection" : " closed the connection (" + errnoText(err) + ")";
    return streamError(StreamFailure::Closed, where + how);
  }

  IdleState peek() {
    if (ssl) {
      if (SSL_pending(ssl) > 0) return IdleState::Readable;
      char b;
      ERR_clear_error();
      int r = SSL_peek(ssl, &b, 1);
      if (r > 0) return IdleState::Readable;
      int err = SSL_get_error(ssl, r);
      // The peek's error is cleared here so it cannot affect the next SSL call's result.
      ERR_clear_error();
      // Records that carry no data (session tickets) leave it quiet.
      return err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE ? IdleState::Quiet : IdleState::Closed;
    }
    char b;
    ssize_t n = ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return IdleState::Readable;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return IdleState::Quiet;
    return IdleState::Closed;
  }

  // Wakes a wait on another thread; the descriptor itself lives until the
  // stream does, so nothing can be handed the same number meanwhile.
  void closeSocket() {
    // exchange makes only the first call shut the socket down; later calls do nothing.
    if (!closed.exchange(true) && fd >= 0) ::shutdown(fd, SHUT_RDWR);
  }
};

Stream::Stream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Stream::~Stream() = default;

Result<std::unique_ptr<Stream>> Stream::dial(const DialOptions& o) {
  auto impl = std::make_unique<Impl>();
  // Stored without brackets, so "[::1]" dials like "::1" and only the bare form is passed on.
  impl->host = withoutBrackets(o.host);
  impl->where = hostPort(impl->host, o.port);
  impl->timeout = o.timeout;
  impl->roots = o.roots;
  impl->life = o.life;
  auto fd = connectTcp(impl->host, o.port, Clock::now() + o.timeout, o.life.get());
  if (!fd) return fail(fd.error());
  impl->fd = *fd;
  impl->extend();
  // When the upgrade fails, returning drops impl, whose destructor closes the descriptor.
  if (o.tls)
    if (auto st = impl->upgrade(); !st) return fail(st.error());
  return std::unique_ptr<Stream>(new Stream(std::move(impl)));
}

Result<size_t> Stream::readSome(std::span<char> buf) {
  if (impl_->closed) return fail(impl_->closedError());
  // An empty buffer is refused: a read of 0 bytes could not be told apart from the end of the
  // stream.
  if (buf.empty()) return fail(code::invalid, "a read needs room for at least one byte");
  impl_->extend();
  return impl_->ssl ? impl_->readTls(buf) : impl_->readPlain(buf);
}

Status Stream::writeAll(std::string_view bytes) {
  if (impl_->closed) return fail(impl_->closedError());
  impl_->extend();
  while (!bytes.empty()) {
    auto n = impl_->writeSome(bytes);
    if (!n) return fail(n.error());
    bytes.remove_prefix(*n);
    impl_->extend();
  }
  return {};
}

Status Stream::startTls() {
  if (impl_->closed) return fail(impl_->closedError());
  if (impl_->ssl) return fail(streamError(StreamFailure::Tls, "the connection to " + impl_->where + " is already secured"));
  // Drains before the hello goes out, so only bytes that arrived earlier are dropped.
  impl_->drainPlaintext();
  return impl_->upgrade();
}

bool Stream::encrypted() const { return impl_->ssl != nullptr; }

void Stream::arm() {
  std::lock_guard lock(impl_->mu);
  impl_->armed = true;
  // Unlike extend(), sets the deadline even when disarmed, so re-arming gives a full time-out from
  // now.
  impl_->deadline = Clock::now() + impl_->timeout;
}

void Stream::disarm() {
  std::lock_guard lock(impl_->mu);
  impl_->armed = false;
}

bool Stream::armed() const {
  std::lock_guard lock(impl_->mu);
  return impl_->armed;
}

IdleState Stream::idleState() {
  if (impl_->closed) return IdleState::Closed;
  pollfd p{impl_->fd, POLLIN, 0};
  // Nothing on the socket and nothing decrypted inside OpenSSL means quiet without a read;
  // otherwise peek() tells data from an end or from a record with no data.
  if (::poll(&p, 1, 0) == 0 && !(impl_->ssl && SSL_pending(impl_->ssl) > 0)) return IdleState::Quiet;
  return impl_->peek();
}

void Stream::close() { impl_->closeSocket(); }

}  // namespace bm::net
