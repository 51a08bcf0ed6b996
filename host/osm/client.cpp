/*
 * Sends each gateway Request as one HTTP call and folds every outcome into a Response. Fetch
 * builds the URL, picks the service's limits and shapes the method, body and headers. It then
 * borrows a Transfer from a per-origin idle pool and registers it in the active set so Interrupt
 * can wake it. A transfer goes back to the pool only after a successful call. Overpass calls are
 * serialised on one mutex held for the whole call, while the pool and active-set locks are never
 * held during a transfer.
 */
#include "osm/client.h"

#include <curl/curl.h>

#include "osm/retry_after.h"
#include "net/transfer.h"

namespace bm::osm {
namespace {

using net::Failure;
using net::TransferOptions;
using net::TransferResult;

struct Target {
  std::string host;    // host[:port] as written in the URL
  std::string origin;  // scheme://host:port, the key of the idle pool
};

Target targetOf(const std::string& url) {
  Target t;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return t;
  auto part = [&](CURLUPart p, unsigned flags) {
    char* s = nullptr;
    std::string out;
    if (curl_url_get(u.get(), p, &s, flags) == CURLUE_OK && s) out = s;
    curl_free(s);
    return out;
  };
  std::string host = part(CURLUPART_HOST, 0);
  std::string port = part(CURLUPART_PORT, 0);
  t.host = port.empty() ? host : host + ":" + port;
  t.origin = part(CURLUPART_SCHEME, 0) + "://" + host + ":" + part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return t;
}

// The one word for a failure: our own deadline (or a transport timeout) is
// "timeout"; the application's cancellation and everything else "network".
// The gateway sets no phase limits of its own, so a slow connect can only
// be curl's own limit.
std::string transportError(const TransferResult& r) {
  switch (r.failure) {
    case Failure::Deadline:
    case Failure::SlowHeaders:
    case Failure::TimedOut:
      return "timeout";
    default:
      return "network";
  }
}

}  // namespace

Client::Client(ClientOptions o) : o_(std::move(o)) {
  userAgent_ = "Brindlemoor/" + (o_.version.empty() ? std::string("dev") : o_.version) + " (desktop app)";
}

Client::~Client() = default;

std::unique_ptr<Client> NewClient(const std::string& version) {
  ClientOptions o;
  o.version = version;
  return std::make_unique<Client>(std::move(o));
}

// Reuses the newest idle transfer for the origin if it has been idle for less than idleFor, else
// makes a new one. Entries are popped from the back, so the search stops at the first fresh one,
// and older entries below it stay in the list. Expired ones go to stale and are destroyed when the
// function returns, after the pool lock is released.
std::unique_ptr<Transfer> Client::take(const std::string& origin) {
  std::vector<Idle> stale;  // closed outside the lock
  std::unique_ptr<Transfer> t;
  {
    std::lock_guard lk(poolMu_);
    auto it = idle_.find(origin);
    if (it != idle_.end()) {
      auto now = std::chrono::steady_clock::now();
      auto& list = it->second;
      while (!list.empty()) {
        Idle last = std::move(list.back());
        list.pop_back();
        if (now - last.since < o_.idleFor) {
          t = std::move(last.transfer);
          break;
        }
        stale.push_back(std::move(last));
      }
    }
  }
  if (!t) t = std::make_unique<Transfer>();
  return t;
}

void Client::give(const std::string& origin, std::unique_ptr<Transfer> t) {
  std::lock_guard lk(poolMu_);
  auto& list = idle_[origin];
  // With idlePerHost 2 and two already idle, a third is dropped here.
  if (list.size() >= o_.idlePerHost) return;  // t closes as it leaves
  list.push_back({std::move(t), std::chrono::steady_clock::now()});
}

void Client::Interrupt() {
  std::lock_guard lk(activeMu_);
  for (Transfer* t : active_) t->wake();
}

Result<Response> Client::Fetch(const ContextPtr& ctx, const Request& req) {
  auto url = BuildURL(req, o_.endpoints);
  if (!url) return fail(url.error());
  Target target = targetOf(*url);

  Limits limits;
  if (auto it = o_.limits.find(req.service); it != o_.limits.end()) limits = it->second;
  // A timeout below one nanosecond makes the built-in entry for the service replace the whole
  // entry, maxBytes included. A service found in neither table keeps what it had.
  if (limits.timeout < std::chrono::nanoseconds(1)) {
    if (auto it = defaultLimits().find(req.service); it != defaultLimits().end()) limits = it->second;
  }

  TransferOptions t;
  t.url = *url;
  t.maxBytes = limits.maxBytes;
  t.caFile = o_.caFile;
  if (req.service == "overpass") {
    t.post = true;
    t.body = "data=" + queryEscape(req.body);
    t.headers.push_back("Content-Type: application/x-www-form-urlencoded; charset=UTF-8");
    t.headers.push_back("Expect:");  // send the query at once, no 100-continue round
  }
  t.headers.push_back("User-Agent: " + userAgent_);
  t.headers.push_back(req.service == "dns" ? "Accept: application/dns-json" : "Accept: application/json");

  // The wait for the lock is not part of the request's time.
  std::unique_lock<std::mutex> overpassLock;
  // The lock stays held until Fetch returns, so it covers the transfer and the decoding of the
  // response.
  if (req.service == "overpass") overpassLock = std::unique_lock(overpass_);
  // Rounding up keeps a timeout shorter than one clock tick from becoming a deadline of now.
  t.deadline = std::chrono::steady_clock::now() +
               std::chrono::ceil<std::chrono::steady_clock::duration>(limits.timeout);

  std::unique_ptr<Transfer> transfer = take(target.origin);
  {
    // The transfer is registered only while perform runs, so Interrupt never wakes one sitting in
    // the pool or already destroyed.
    std::lock_guard lk(activeMu_);
    active_.insert(transfer.get());
  }
  TransferResult r = transfer->perform(*ctx, t);
  {
    std::lock_guard lk(activeMu_);
    active_.erase(transfer.get());
  }
  // A transfer whose call failed is not pooled and is destroyed when Fetch returns.
  if (r.ok()) give(target.origin, std::move(transfer));

  Response out;
  out.host = target.host;
  if (r.status == 0) {
    out.error = transportError(r);
    return out;
  }
  out.status = static_cast<int>(r.status);
  Clock& clock = o_.clock ? *o_.clock : SystemClock::instance();
  if (auto v = r.header("Retry-After")) out.retryAfter = retryAfter(*v, clock.nowMs());
  // Over the byte limit, the real status and Retry-After are kept but the body is dropped. A
  // status with a failed transfer, such as a stall mid-body, carries the transport error word
  // beside the status.
  if (r.over) {
    out.error = "too_large";
  } else if (!r.ok()) {
    out.error = transportError(r);
  } else {
    out.body = std::move(r.body);
  }
  return out;
}

}  // namespace bm::osm
