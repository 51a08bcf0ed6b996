/*
 * Implements the checker's scheduling, its cache and the home-page check. An operation first
 * normalises its URL, then gets a Run from begin: a slot taken from a count of free slots that
 * starts at max(1, o_.slots), then a per-host mutex from a reference-counted table, then a child
 * context bounded by the operation's limit. Destroying the Run gives back the host lock and then
 * the slot. The home page is fetched with verification and, after a TLS failure with time left,
 * fetched again without it. Finished results are cached by normalised URL for o_.cacheFor,
 * failures included.
 */
#include "checker/checker.h"

#include <time.h>

#include <algorithm>
#include <vector>

#include "checker/page.h"
#include "checker/text_rules.h"

namespace bm::checker {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kAcceptHtml = "Accept: text/html,application/xhtml+xml;q=0.9,*/*;q=0.5";
constexpr std::string_view kAcceptLanguage = "Accept-Language: en;q=0.8, fr;q=0.6, *;q=0.3";
// The cache limit used when cacheLimit is 0.
constexpr size_t kDefaultCacheLimit = 2000;
// How often a wait for a slot looks at the caller's context.
constexpr milliseconds kSlotPoll{50};

int localYear(int64_t ms) {
  time_t secs = static_cast<time_t>(ms / 1000);
  tm parts{};
  localtime_r(&secs, &parts);
  return parts.tm_year + 1900;
}

int64_t sinceMs(SteadyClock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start).count();
}

}  // namespace

// unlockHost can be empty when the Run is destroyed before begin has stored the unlock function;
// the slot is always given back.
Checker::Run::~Run() {
  if (unlockHost) unlockHost();
  owner->releaseSlot();
}

// clock_ and fetcher_ read o_, which works because o_ is declared before them and so is
// initialised first.
Checker::Checker(CheckerOptions o)
    : o_(std::move(o)),
      clock_(o_.clock ? o_.clock : &SystemClock::instance()),
      fetcher_(FetchSettings{
          .userAgent = "Brindlemoor/" + (o_.version.empty() ? std::string("dev") : o_.version) + " (desktop app)",
          .maxRedirects = o_.maxRedirects,
          .allowPrivate = o_.allowPrivate,
          .anyPort = o_.anyPort,
          .rootsPem = o_.rootsPem,
          .admitted = o_.admitted,
          .admittedPort = o_.admittedPort,
          .resolver = o_.resolver ? o_.resolver : std::make_shared<SystemResolver>(),
      }),
      freeSlots_(std::max(1, o_.slots)) {}

std::unique_ptr<Checker> NewChecker(std::string_view version) {
  CheckerOptions o;
  o.version = std::string(version);
  return std::make_unique<Checker>(std::move(o));
}

// ---- Scheduling -----------------------------------------------------------

bool Checker::takeSlot(const ContextPtr& ctx) {
  // The loop polls instead of waiting without end. Every kSlotPoll it wakes to see whether the
  // caller's context has expired, because that expiry does not signal slotCv_.
  std::unique_lock lock(slotMu_);
  while (freeSlots_ == 0) {
    if (ctx->expired()) return false;
    slotCv_.wait_for(lock, kSlotPoll);
  }
  // Checked again after a slot frees, so a caller whose context expired in the meantime takes
  // nothing.
  if (ctx->expired()) return false;
  --freeSlots_;
  return true;
}

void Checker::releaseSlot() {
  {
    std::lock_guard lock(slotMu_);
    ++freeSlots_;
  }
  // Notified after the lock is dropped. One freed slot can serve only one waiter.
  slotCv_.notify_one();
}

std::function<void()> Checker::lockHost(const std::string& host) {
  std::shared_ptr<HostSlot> slot;
  {
    std::lock_guard lock(mu_);
    // One entry per host, shared by every operation on it. refs counts both holders and waiters,
    // so the entry is erased only when the last of them releases it.
    auto& entry = hosts_[host];
    if (!entry) entry = std::make_shared<HostSlot>();
    ++entry->refs;
    slot = entry;
  }
  // Blocks outside mu_, so waiting for one host does not hold up other hosts or the cache.
  slot->lock.lock();
  // The returned function must run exactly once. It unlocks, then drops this reference and erases
  // the entry when the count reaches zero.
  return [this, host, slot] {
    slot->lock.unlock();
    std::lock_guard lock(mu_);
    if (--slot->refs == 0) hosts_.erase(host);
  };
}

std::unique_ptr<Checker::Run> Checker::begin(const ContextPtr& ctx, const TargetUrl& url, milliseconds limit) {
  // The slot is taken first and kept while waiting for the host lock, so an operation queued
  // behind a busy host still uses up a slot.
  if (!takeSlot(ctx)) return nullptr;
  std::unique_ptr<Run> run(new Run{this, nullptr, nullptr});  // built in place: a moved-from copy would give the slot back
  // The wait for the host is not part of the operation's time.
  run->unlockHost = lockHost(text::asciiLower(url.host));
  run->ctx = ctx->child(SteadyClock::now() + limit);
  return run;
}

milliseconds Checker::subLimit() const {
  // Three quarters of the operation timeout, so 8000 ms gives 6000 ms. When the timeout is zero or
  // less, 6000 ms is used.
  auto sub = o_.timeout * 3 / 4;
  return sub > milliseconds(0) ? sub : milliseconds(6000);
}

// ---- Cache ----------------------------------------------------------------

std::optional<SiteFacts> Checker::lookup(const std::string& key) const {
  // With caching off, nothing is looked up.
  if (o_.cacheFor <= milliseconds(0)) return std::nullopt;
  std::lock_guard lock(mu_);
  auto it = cache_.find(key);
  // An entry is stale once cacheFor has passed since its checkedAt. With ten minutes, an entry
  // checked nine minutes ago is returned and one checked exactly ten minutes ago is not.
  if (it == cache_.end() || nowMs() - it->second.checkedAt >= o_.cacheFor.count()) return std::nullopt;
  return it->second;
}

void Checker::remember(const std::string& key, const SiteFacts& facts) {
  if (o_.cacheFor <= milliseconds(0)) return;
  std::lock_guard lock(mu_);
  size_t limit = o_.cacheLimit > 0 ? o_.cacheLimit : kDefaultCacheLimit;
  // Pruning happens only when a new key would go past the limit; replacing an existing key never
  // prunes.
  if (!cache_.contains(key) && cache_.size() >= limit) pruneLocked();
  cache_[key] = facts;
}

// Runs with mu_ held. It first drops expired entries and stops if fewer than the limit remain.
// Otherwise it drops the oldest half, at least one: with six fresh entries and a limit of 6, the
// three oldest go, and the insert that follows leaves four.
void Checker::pruneLocked() {
  int64_t now = nowMs();
  std::erase_if(cache_, [&](const auto& e) { return now - e.second.checkedAt >= o_.cacheFor.count(); });
  size_t limit = o_.cacheLimit > 0 ? o_.cacheLimit : kDefaultCacheLimit;
  if (cache_.size() < limit) return;
  std::vector<std::pair<int64_t, std::string>> byAge;
  byAge.reserve(cache_.size());
  for (const auto& [key, facts] : cache_) byAge.emplace_back(facts.checkedAt, key);
  std::sort(byAge.begin(), byAge.end());  // oldest first, ties by key in byte order
  size_t drop = std::max<size_t>(1, byAge.size() / 2);
  for (size_t i = 0; i < drop; ++i) cache_.erase(byAge[i].second);
}

size_t Checker::cached() const {
  std::lock_guard lock(mu_);
  return cache_.size();
}

// ---- Fetching -------------------------------------------------------------

FetchRequest Checker::pageRequest(const TargetUrl& url, int64_t limit) const {
  FetchRequest req;
  req.url = url;
  req.limit = limit;
  req.headers = {std::string(kAcceptHtml), std::string(kAcceptLanguage)};
  return req;
}

FetchResult Checker::fetchHome(const ContextPtr& ctx, const TargetUrl& url,
                               std::optional<FetchError>& firstFailure) const {
  FetchRequest req = pageRequest(url, o_.maxBytes);
  FetchResult r = fetcher_.fetch(ctx, req);
  // Only a TLS failure is retried, and only while the context has time left. The retry uses the
  // same context, so both tries share one time limit.
  if (!r && r.error().error.is(code::tls) && !ctx->expired()) {
    firstFailure = r.error();
    req.insecure = true;
    r = fetcher_.fetch(ctx, req);
  }
  return r;
}

// ---- Check ----------------------------------------------------------------

SiteFacts Checker::Check(const ContextPtr& ctx, std::string_view text) {
  SiteFacts f;
  // checkedAt comes from the clock set in the options, which the cache measures ages against.
  f.checkedAt = nowMs();
  // The trimmed input stands as the URL if normalisation fails.
  f.url = std::string(text::trim(text));
  auto url = normalizeURL(text, o_.anyPort, o_.admittedPort);
  if (!url) {
    f.error = code::invalidUrl;
    return f;
  }
  f.url = url->text;
  // A hit returns the stored record unchanged, including its original checkedAt and any error.
  if (auto hit = lookup(f.url)) return *hit;

  auto run = begin(ctx, *url, o_.timeout);
  if (!run) {
    // No slot came free before the caller gave up. The function returns before remember, so this
    // timeout is not cached.
    f.error = code::timeout;
    return f;
  }
  auto start = SteadyClock::now();
  std::optional<FetchError> certRefused;
  FetchResult r = fetchHome(run->ctx, *url, certRefused);
  f.responseMs = sinceMs(start);
  if (!r) {
    f.error = r.error().error.code;
    // A TLS failure here means the unverified retry failed too. With no final URL, https reflects
    // the scheme that was asked for.
    if (f.error == code::tls) f.https = url->scheme == "https";
  } else {
    f.finalUrl = r->final.text;
    f.status = static_cast<int>(r->status);
    f.https = r->final.scheme == "https";
    // certValid needs the first, verified fetch to have succeeded; a page reached only by the
    // retry has certRefused set.
    f.certValid = f.https && !certRefused;
    f.bytes = static_cast<int64_t>(r->body.size());
    f.truncated = r->truncated;
    // pageProblem gives a word when a fetched page cannot be used (the tests show http for a 404
    // and not_html for JSON). Only an empty word lets the page be parsed and ok be set.
    f.error = r->pageProblem();
    if (f.error.empty()) {
      PageFacts page = ParsePage(r->body, localYear(f.checkedAt));
      f.ok = true;
      f.viewport = page.viewport;
      f.title = std::move(page.title);
      f.description = page.description;
      f.generator = std::move(page.generator);
      f.copyrightYear = page.copyrightYear;
      f.booking = std::move(page.booking);
      f.social = std::move(page.social);
    }
  }
  // Every outcome that reached a fetch is cached, failures included.
  remember(f.url, f);
  return f;
}

}  // namespace bm::checker
