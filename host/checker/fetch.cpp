#include "checker/fetch.h"

#include <netinet/in.h>

#include <cstring>

#include "checker/headers.h"
#include "checker/page.h"
#include "checker/text_rules.h"

namespace bm::checker {
namespace {

FetchError failure(std::string_view word, std::string_view message) {
  return FetchError{Error(word, message), {}, {}, {}};
}

std::string_view resolverWord(const Error& e) {
  if (e.is(code::dns)) return code::dns;
  if (e.is(code::timeout)) return code::timeout;
  return code::network;
}

// A transfer that received its headers and at least one body byte (or a
// complete answer) is a response: a read failure after the first byte only
// shortens the body, as a browser would show what arrived.
bool answered(const net::TransferResult& r) {
  if (!r.headersDone) return false;
  if (r.over || !r.body.empty() || r.cutAtHeaders) return true;
  return r.ok();
}

// The port of a socket address about to be connected; 0 for other families.
int dialledPort(const sockaddr* sa, socklen_t len) {
  if (sa == nullptr) return 0;
  if (sa->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in in;
    std::memcpy(&in, sa, sizeof in);
    return ntohs(in.sin_port);
  }
  if (sa->sa_family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6;
    std::memcpy(&in6, sa, sizeof in6);
    return ntohs(in6.sin6_port);
  }
  return 0;
}

}  // namespace

std::optional<std::string> FetchResponse::header(std::string_view name) const {
  auto v = firstHeader(headers, name);
  return v ? std::optional<std::string>(*v) : std::nullopt;
}

std::string_view FetchResponse::pageProblem() const {
  if (!success()) return "http";
  if (!isHTML(header("Content-Type").value_or(""), body)) return "not_html";
  return {};
}

std::shared_ptr<X509_STORE> Fetcher::roots() const {
  std::call_once(rootsOnce_, [this] { roots_ = net::loadRoots(s_.rootsPem); });
  return roots_;
}

std::string_view classifyTransfer(const net::TransferResult& r) {
  using net::Failure;
  switch (r.failure) {
    case Failure::Blocked:
      return code::blocked;
    case Failure::Deadline:
    case Failure::SlowConnect:
    case Failure::SlowHeaders:
    case Failure::TimedOut:
      return code::timeout;
    case Failure::Resolve:
      return code::dns;
    case Failure::Refused:
      return code::refused;
    case Failure::Certificate:
    case Failure::Tls:
      return code::tls;
    // A cancelled fetch is reported as the network failing: the check it
    // belonged to is being abandoned, and no word says more.
    case Failure::Cancelled:
    case Failure::HeadersTooLarge:
    case Failure::TooLarge:
    case Failure::Other:
    case Failure::None:
      break;
  }
  return code::network;
}

bool Fetcher::dialAllowed(const sockaddr* sa, socklen_t len) const {
  if (s_.admitted) {
    auto ip = fromSockaddr(sa, len);
    bool admitted = ip && !ip->zoned && ip->v6 == s_.admitted->v6 && ip->bytes == s_.admitted->bytes;
    if (s_.admittedPort == 0) {
      if (admitted) return true;
    } else if (int port = dialledPort(sa, len); port == s_.admittedPort) {
      // The fixture's own port is dialled at the fixture alone, so a name or
      // a redirect that names it reaches nothing else, public or not.
      return admitted;
    }
    // Anywhere else the admitted address is judged like any other.
  }
  return dialCheck(sa, len, s_.allowPrivate).has_value();
}

FetchResult Fetcher::fetch(const ContextPtr& ctx, const FetchRequest& req) const {
  TargetUrl current = req.url;
  int requests = 0;
  while (true) {
    FetchResult r = hop(ctx, req, current);
    ++requests;
    if (!r || !req.follow || !net::isFollowedRedirect(r->status)) return r;
    auto location = r->header("Location");
    // A redirect that names no target is the answer itself.
    if (!location || text::trim(*location).empty()) return r;

    auto text = resolveReference(current.text, *location);
    if (!text) return std::unexpected(failure(code::invalidUrl, kNonWebAddress));
    auto next = parseUrl(*text);
    if (!next) return std::unexpected(FetchError{Error(code::invalidUrl, kNonWebAddress), *text, {}, {}});
    if (req.rule) {
      if (auto st = req.rule(current, *next); !st) {
        return std::unexpected(FetchError{st.error(), next->text, {}, {}});
      }
    }
    if (requests > s_.maxRedirects) return std::unexpected(failure(code::redirects, kTooManyRedirects));
    if (auto st = checkTarget(*next, s_.anyPort, s_.admittedPort); !st) {
      return std::unexpected(FetchError{st.error(), next->text, {}, {}});
    }
    current = std::move(*next);
  }
}

FetchResult Fetcher::hop(const ContextPtr& ctx, const FetchRequest& req, const TargetUrl& url) const {
  if (ctx->cancelled()) return std::unexpected(failure(code::network, "cancelled"));
  if (ctx->expired()) return std::unexpected(failure(code::timeout, "out of time"));

  net::TransferOptions o;
  if (url.asciiHost.empty()) return std::unexpected(failure(code::dns, "the host name has no DNS form"));
  o.url = url.fetchText();
  o.redirectHeadersOnly = req.follow;
  o.headers.push_back("User-Agent: " + s_.userAgent);
  o.headers.insert(o.headers.end(), req.headers.begin(), req.headers.end());
  o.maxBytes = req.limit;
  o.connectTimeout = s_.connectTimeout;
  o.tlsTimeout = s_.tlsTimeout;
  o.responseTimeout = s_.headerTimeout;
  o.headerTimeout = s_.connectTimeout + s_.tlsTimeout + s_.headerTimeout;
  o.maxHeaderBytes = s_.maxHeaderBytes;
  o.envProxy = false;  // through a proxy the guard would only ever see the proxy
  o.reuse = false;
  o.verify = !req.insecure;
  o.caPem = s_.rootsPem;
  o.roots = roots();
  o.legacyTls = true;
  o.dialAllowed = [this](const sockaddr* sa, socklen_t len) { return dialAllowed(sa, len); };

  if (!parseIp(url.host)) {
    if (!s_.resolver) return std::unexpected(failure(code::network, "no name lookup"));
    auto addrs = s_.resolver->resolve(ctx, url.asciiHost);
    if (!addrs) {
      if (addrs.error().is(bm::code::cancelled)) return std::unexpected(failure(code::network, "cancelled"));
      return std::unexpected(failure(resolverWord(addrs.error()), addrs.error().message));
    }
    o.resolve.push_back(pinEntry(url.asciiHost, url.portNumber(), *addrs));
  }

  net::Transfer transfer;
  net::TransferResult r = transfer.perform(*ctx, o);
  if (!answered(r)) {
    FetchError e = failure(classifyTransfer(r), r.curlMessage);
    e.tls = std::move(r.tls);
    e.tlsHost = url.host;
    return std::unexpected(std::move(e));
  }
  FetchResponse out;
  out.final = url;
  out.status = r.status;
  out.headers = std::move(r.headers);
  out.body = std::move(r.body);
  out.truncated = r.over;
  out.tls = std::move(r.tls);
  return out;
}

}  // namespace bm::checker
