/*
 * Turns host names into numeric address strings. SystemResolver runs its lookup function on a
 * detached thread and waits on the context; the two sides meet through a shared Pending record,
 * and whichever finishes last frees the addrinfo list. fromAddrinfo turns that list into distinct
 * address text and sorts failures into dns or network errors.
 */
#include "checker/resolver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace bm::checker {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

Result<std::vector<std::string>> fromAddrinfo(int rc, addrinfo* list) {
  // Owns the list from here on, so every return below releases it; a null list, as after a failed
  // lookup, is skipped.
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(list, [](addrinfo* a) {
    if (a) freeaddrinfo(a);
  });
  // Only these two codes mean the name has no address; any other non-zero code, such as EAI_AGAIN,
  // is reported as a network failure.
  if (rc == EAI_NONAME || rc == EAI_NODATA) return fail(code::dns, "no such host name");
  if (rc != 0) return fail(code::network, std::string("name lookup failed: ") + gai_strerror(rc));
  std::vector<std::string> out;
  for (addrinfo* a = list; a; a = a->ai_next) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in in;
      // Copied into a local of the exact struct type instead of read through a cast pointer; the
      // length check above keeps the copy inside ai_addr.
      std::memcpy(&in, a->ai_addr, sizeof in);
      inet_ntop(AF_INET, &in.sin_addr, buf, sizeof buf);
    } else if (a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6)) {
      sockaddr_in6 in6;
      std::memcpy(&in6, a->ai_addr, sizeof in6);
      inet_ntop(AF_INET6, &in6.sin6_addr, buf, sizeof buf);
      // A scoped answer only names a local link; keeping the scope would make
      // the dial check see it, dropping it would dial a different address.
      if (in6.sin6_scope_id != 0) continue;
    } else {
      continue;
    }
    std::string s(buf);
    // The same address can come back more than once; only its first appearance is kept, so answer
    // order is preserved.
    if (!s.empty() && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
  }
  // A successful lookup whose entries were all skipped, such as scoped IPv6 or other families,
  // still counts as no address.
  if (out.empty()) return fail(code::dns, "no address for the host name");
  return out;
}

// Shared between the caller and the worker, which may outlive the caller.
struct Pending {
  std::mutex mu;
  std::atomic<bool> done{false};
  int rc = 0;
  addrinfo* list = nullptr;
  bool taken = false;  // the caller took the answer; otherwise the worker frees it
};

}  // namespace

SystemResolver::SystemResolver()
    : lookup_([](const char* host, const addrinfo* hints, addrinfo** out) {
        return getaddrinfo(host, nullptr, hints, out);
      }) {}

Result<std::vector<std::string>> SystemResolver::resolve(const ContextPtr& ctx, std::string_view host) {
  // An embedded NUL would cut the name short at c_str, so such names, like empty ones, fail as dns
  // before any thread starts.
  if (host.empty() || host.find('\0') != std::string_view::npos) {
    return fail(code::dns, "no such host name");
  }
  if (ctx->cancelled()) return fail(bm::code::cancelled, "cancelled");
  if (ctx->expired()) return fail(code::timeout, "name lookup timed out");

  auto p = std::make_shared<Pending>();
  std::string name(host);
  try {
    // The name and the lookup function are captured by copy, so once detached the worker needs
    // nothing from this call or this resolver.
    std::thread([p, ctx, name, lookup = lookup_] {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* list = nullptr;
      int rc = lookup(name.c_str(), &hints, &list);
      if (rc != 0) list = nullptr;  // not ours to free on failure
      bool abandoned;
      {
        std::lock_guard lk(p->mu);
        p->rc = rc;
        p->list = list;
        abandoned = p->taken;
        p->done.store(true, std::memory_order_release);
      }
      if (abandoned) {
        if (list) freeaddrinfo(list);
        return;
      }
      ctx->notify();
    }).detach();
  } catch (const std::system_error&) {
    return fail(code::network, "name lookup could not start");
  }

  ctx->waitUntil([&] { return p->done.load(std::memory_order_acquire); });

  std::lock_guard lk(p->mu);
  // Set under the lock the worker uses to publish: if it has not published yet, it sees taken and
  // frees the list itself; if it has, the list is handed over here.
  p->taken = true;
  if (!p->done.load(std::memory_order_acquire)) {
    if (ctx->cancelled()) return fail(bm::code::cancelled, "cancelled");
    return fail(code::timeout, "name lookup timed out");
  }
  addrinfo* list = std::exchange(p->list, nullptr);
  return fromAddrinfo(p->rc, list);
}

void StaticResolver::add(std::string host, std::vector<std::string> addrs) {
  answers_[lower(host)] = std::move(addrs);
}

Result<std::vector<std::string>> StaticResolver::resolve(const ContextPtr& ctx, std::string_view host) {
  if (ctx->cancelled()) return fail(bm::code::cancelled, "cancelled");
  if (ctx->expired()) return fail(code::timeout, "name lookup timed out");
  auto it = answers_.find(lower(host));
  // A name added with an empty list fails like an unknown one, keeping success never empty.
  if (it == answers_.end() || it->second.empty()) return fail(code::dns, "no such host name");
  return it->second;
}

std::string pinEntry(std::string_view host, int port, const std::vector<std::string>& addrs) {
  std::string out(host);
  out += ':';
  out += std::to_string(port);
  out += ':';
  for (std::size_t i = 0; i < addrs.size(); ++i) {
    if (i) out += ',';
    if (addrs[i].find(':') != std::string::npos) {
      out += '[' + addrs[i] + ']';
    } else {
      out += addrs[i];
    }
  }
  return out;
}

}  // namespace bm::checker
