/*
 * Opens a TCP connection to a named host. It resolves the name, then tries each address in the
 * order returned, each on a non-blocking socket that shares one deadline and one cancellation
 * context. `resolve` feeds `connectTcp`, which hands each address to `tryAddress` and stops at the
 * first socket that connects. A cancellation or a passed deadline ends the walk, and any other
 * failure moves on to the next address.
 */
#include "net/tcp_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "net/stream.h"

namespace bm::net {

namespace {

// Keep-alive idle time and probe interval alike: the first probe goes out after 30 idle seconds,
// then one every 30 seconds.
constexpr int kKeepAliveSecs = 30;

using AddrList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

Error connectError(const std::string& host, uint16_t port, std::string_view reason) {
  return streamError(StreamFailure::Connect, "couldn't connect to " + hostPort(host, port) + ": " + std::string(reason));
}

Result<AddrList> resolve(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is passed as digits, so no service-name lookup happens.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    // EAI_SYSTEM puts the real reason in errno rather than in the return code.
    std::string why = rc == EAI_SYSTEM ? errnoText(errno) : ::gai_strerror(rc);
    return fail(connectError(host, port, "couldn't resolve the name (" + why + ")"));
  }
  return AddrList(found, freeaddrinfo);
}

void tune(int fd) {
  int one = 1;
  int secs = kKeepAliveSecs;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
  // Commands go out whole; waiting to fill a segment only adds a round trip.
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// One address: 0 and the socket, or the errno of the failure (ETIMEDOUT
// when the deadline passed, ECANCELED when cancelled).
std::pair<int, int> tryAddress(const addrinfo& a, SteadyTime deadline, const Context* life) {
  int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
  if (fd < 0) return {errno, -1};
  tune(fd);
  int err = 0;
  if (::connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
    err = errno;
    // A non-blocking connect reports EINPROGRESS, and an interrupted one goes on in the
    // background, so both wait for writability.
    if (err == EINPROGRESS || err == EINTR) {
      switch (waitFd(fd, POLLOUT, [&] { return std::optional(deadline); }, life)) {
        case WaitEnd::TimedOut: err = ETIMEDOUT; break;
        case WaitEnd::Cancelled: err = ECANCELED; break;
        case WaitEnd::Ready: {
          socklen_t len = sizeof err;
          // Once the socket is writable, SO_ERROR holds the outcome of the connect; 0 means it is
          // connected.
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        }
      }
    }
  }
  if (err != 0) {
    ::close(fd);
    return {err, -1};
  }
  return {0, fd};
}

}  // namespace

std::string hostPort(std::string_view host, uint16_t port) {
  std::string h(host);
  // An IPv6 literal holds colons, so it is bracketed to keep the port apart: "::1" with port 25
  // gives "[::1]:25".
  if (h.find(':') != std::string::npos) h = "[" + h + "]";
  return h + ":" + std::to_string(port);
}

Result<int> connectTcp(const std::string& host, uint16_t port, SteadyTime deadline, const Context* life) {
  auto addrs = resolve(host, port);
  if (!addrs) return fail(addrs.error());
  // Starts as ETIMEDOUT, so a list with no address to try reports "no answer in time".
  int lastErr = ETIMEDOUT;
  for (const addrinfo* a = addrs->get(); a; a = a->ai_next) {
    auto [err, fd] = tryAddress(*a, deadline, life);
    if (fd >= 0) return fd;
    lastErr = err;
    if (err == ECANCELED) return fail(streamError(StreamFailure::Cancelled, "cancelled"));
    // All addresses share one deadline, so once it has passed, the rest would get no time at all.
    if (err == ETIMEDOUT) break;
  }
  if (lastErr == ETIMEDOUT) return fail(connectError(host, port, "no answer in time"));
  return fail(connectError(host, port, errnoText(lastErr)));
}

}  // namespace bm::net
