#pragma once
// Name lookup for the checker, as a seam: tests answer names with fixed
// addresses, production asks the system resolver. Answers are numeric
// addresses handed to the transfer, which dials them through dialCheck, so a
// resolver never decides what is safe; it only tells "no such name", "too
// slow" and "broken" apart.

#include <netdb.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace bm::checker {

class Resolver {
 public:
  virtual ~Resolver() = default;
  // Numeric addresses (IPv6 without brackets) in answer order, no
  // duplicates, never empty on success. A cancelled context gives
  // bm::code::cancelled.
  virtual Result<std::vector<std::string>> resolve(const ContextPtr& ctx, std::string_view host) = 0;
};

// getaddrinfo on a worker thread, so the caller's deadline bounds the wait
// even though the lookup itself cannot be interrupted; a lookup that
// outlives its caller finishes on its own and is discarded.
class SystemResolver : public Resolver {
 public:
  using Lookup = std::function<int(const char* host, const addrinfo* hints, addrinfo** out)>;

  SystemResolver();
  // For tests: a stand-in for getaddrinfo. Whatever it returns in *out is
  // released with freeaddrinfo.
  explicit SystemResolver(Lookup lookup) : lookup_(std::move(lookup)) {}

  Result<std::vector<std::string>> resolve(const ContextPtr& ctx, std::string_view host) override;

 private:
  Lookup lookup_;
};

// Fixed answers by name, case-insensitive; unknown names fail with code dns.
class StaticResolver : public Resolver {
 public:
  void add(std::string host, std::vector<std::string> addrs);
  Result<std::vector<std::string>> resolve(const ContextPtr& ctx, std::string_view host) override;

 private:
  std::map<std::string, std::vector<std::string>> answers_;
};

// The "host:port:addr,addr" form the transfer takes to pin a name to the
// addresses we looked up; IPv6 addresses are bracketed.
std::string pinEntry(std::string_view host, int port, const std::vector<std::string>& addrs);

}  // namespace bm::checker
