#pragma once
// The website checker: safe, bounded fetches of business websites that come
// from listings, users and links, and the facts read from them. One checker
// lives for the whole process. It runs at most four operations at once, one
// at a time per host, and remembers recent home-page checks for a while.
//
// Every operation answers with a record and never fails as a call: whatever
// went wrong is the record's one-word `error`.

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

#include "base/clock.h"
#include "base/context.h"
#include "checker/fetch.h"
#include "checker/records.h"

namespace bm::checker {

struct CheckerOptions {
  std::string version;  // in the User-Agent; "dev" when empty
  milliseconds timeout{8000};
  int64_t maxBytes = 2 * 1024 * 1024;
  int maxRedirects = 5;
  milliseconds cacheFor{10 * 60 * 1000};  // 0 or less: no cache
  size_t cacheLimit = 0;                  // 0: 2000
  std::string rootsPem;                   // empty: the system's roots
  Clock* clock = nullptr;                 // null: the system clock
  std::shared_ptr<Resolver> resolver;     // null: the system resolver
  int slots = 4;

  // For tests only; nothing in the program, its settings or its
  // environment sets these.
  bool allowPrivate = false;
  bool anyPort = false;
  std::optional<IpAddr> admitted;  // the one non-public address fixtures use
  // When not 0, the admitted address is dialled on this port alone. URLs
  // may then name the port beside 80 and 443, but it is dialled at no other
  // address: a fixture server on a port of its own is reachable, and nothing
  // else is that the program's own rules refuse.
  int admittedPort = 0;
};

class Checker {
 public:
  explicit Checker(CheckerOptions o);

  SiteFacts Check(const ContextPtr& ctx, std::string_view url);
  SiteSource Source(const ContextPtr& ctx, std::string_view url);
  SitePage Page(const ContextPtr& ctx, std::string_view url, std::string_view site);
  SiteAudit Audit(const ContextPtr& ctx, std::string_view url);

  const CheckerOptions& options() const { return o_; }
  std::string userAgent() const { return fetcher_.settings().userAgent; }

  // Entries the cache holds (for tests and diagnostics).
  size_t cached() const;

 private:
  // What an operation holds while it runs: a slot, its host's lock and its
  // own time limit. Both are given back when it ends.
  struct Run {
    Checker* owner;
    std::function<void()> unlockHost;
    ContextPtr ctx;
    ~Run();
  };
  // Null when no slot came free before the caller gave up.
  std::unique_ptr<Run> begin(const ContextPtr& ctx, const TargetUrl& url, milliseconds limit);

  bool takeSlot(const ContextPtr& ctx);
  void releaseSlot();
  std::function<void()> lockHost(const std::string& host);

  std::optional<SiteFacts> lookup(const std::string& key) const;
  void remember(const std::string& key, const SiteFacts& facts);
  void pruneLocked();

  // The home-page fetch every operation starts with: verified first, and
  // once more without verification when the certificate was the problem
  // and time is left. `firstFailure` keeps why the certificate was refused.
  FetchResult fetchHome(const ContextPtr& ctx, const TargetUrl& url, std::optional<FetchError>& firstFailure) const;
  FetchRequest pageRequest(const TargetUrl& url, int64_t limit) const;

  milliseconds subLimit() const;
  int64_t nowMs() const { return clock_->nowMs(); }

  // Audit parts.
  std::string probeHTTP(const ContextPtr& ctx, const std::string& url, const std::string& site) const;
  void robotsAndSitemap(const ContextPtr& ctx, const TargetUrl& final, SiteAudit& a) const;
  std::vector<std::string> readSheets(const ContextPtr& ctx, std::string_view body, const TargetUrl& final,
                                      bool certRefused, int64_t limit) const;
  FetchResult readOnSite(const ContextPtr& ctx, const TargetUrl& url, const std::string& site, int64_t limit,
                         std::string_view accept) const;

  CheckerOptions o_;
  Clock* clock_;
  Fetcher fetcher_;

  mutable std::mutex mu_;  // the host-lock table and the cache
  struct HostSlot {
    std::mutex lock;
    int refs = 0;
  };
  std::map<std::string, std::shared_ptr<HostSlot>> hosts_;
  std::map<std::string, SiteFacts> cache_;

  std::mutex slotMu_;
  std::condition_variable slotCv_;
  int freeSlots_;
};

// The checker the program uses: the given version in its User-Agent, the
// system's resolver, roots and clock.
std::unique_ptr<Checker> NewChecker(std::string_view version);

}  // namespace bm::checker
