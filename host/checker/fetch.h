#pragma once
// One fetch of an untrusted web address, redirects included: every hop is
// looked up afresh through the resolver, dialled only at the addresses the
// guard accepts, on a fresh connection with no proxy, and each redirect is
// judged by the URL rules (and the caller's own rule) before it is followed.
// Failures come back already classified into the one word a result reports.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "checker/guard.h"
#include "checker/resolver.h"
#include "checker/target.h"
#include "net/transfer.h"

namespace bm::checker {

using std::chrono::milliseconds;

// How fetches are made; fixed when the checker is built.
struct FetchSettings {
  std::string userAgent;
  int maxRedirects = 5;
  bool allowPrivate = false;
  bool anyPort = false;
  std::string rootsPem;  // empty: the system's roots
  // Tests only: the one non-public address their fixture servers listen on,
  // and, when not 0, the one port it is dialled on (see CheckerOptions).
  std::optional<IpAddr> admitted;
  int admittedPort = 0;
  std::shared_ptr<Resolver> resolver;
  milliseconds connectTimeout{5000};
  milliseconds tlsTimeout{5000};
  milliseconds headerTimeout{7000};
  size_t maxHeaderBytes = 65536;
};

// Judges a redirect before it is followed, beyond the usual rules.
using RedirectRule = std::function<Status(const TargetUrl& from, const TargetUrl& to)>;

struct FetchRequest {
  TargetUrl url;  // already normalised and checked
  bool insecure = false;
  int64_t limit = 0;                 // body bytes kept
  std::vector<std::string> headers;  // besides User-Agent; "Name:" drops one of curl's own
  bool follow = true;                // false: a redirect answer is the response
  RedirectRule rule;                 // may be empty
};

struct FetchResponse {
  TargetUrl final;  // the URL of the last request
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool truncated = false;
  net::TlsInfo tls;  // of the final response; version 0 over plain http

  std::optional<std::string> header(std::string_view name) const;
  bool success() const { return status >= 200 && status <= 299; }
  // Why this answer is not a page: "http" for a status outside 2xx,
  // "not_html" for anything else than HTML, empty for a page.
  std::string_view pageProblem() const;
};

struct FetchError {
  Error error;           // code: the result word; message: what happened
  std::string leftFor;   // the redirect target a rule refused
  net::TlsInfo tls;      // what the handshake showed, when it failed there
  std::string tlsHost;   // the host that handshake was for
};

using FetchResult = std::expected<FetchResponse, FetchError>;

class Fetcher {
 public:
  explicit Fetcher(FetchSettings s) : s_(std::move(s)) {}
  const FetchSettings& settings() const { return s_; }

  FetchResult fetch(const ContextPtr& ctx, const FetchRequest& req) const;

  // Whether a dialled address may be connected to.
  bool dialAllowed(const sockaddr* sa, socklen_t len) const;

 private:
  FetchResult hop(const ContextPtr& ctx, const FetchRequest& req, const TargetUrl& url) const;

  // Loaded on the first fetch, not when the program starts, then shared by
  // every connection; null when they could not be read, in which case curl's
  // own loading stands in.
  std::shared_ptr<X509_STORE> roots() const;

  FetchSettings s_;
  mutable std::once_flag rootsOnce_;
  mutable std::shared_ptr<X509_STORE> roots_;
};

// The word for a transfer that did not give a usable answer.
std::string_view classifyTransfer(const net::TransferResult& r);

}  // namespace bm::checker
