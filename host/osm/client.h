#pragma once
// The gateway's client: one per process, shared by every call. It holds the
// endpoint and limit tables, the user agent, the Overpass lock (one Overpass
// request in flight per process) and a few idle transfers per host so that
// repeated calls keep their connection.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "osm/gateway.h"

namespace bm::net {
class Transfer;
}

namespace bm::osm {

using net::Transfer;

struct ClientOptions {
  std::string version;  // "dev" when empty
  Endpoints endpoints = defaultEndpoints();
  LimitTable limits = defaultLimits();
  std::string caFile;       // roots to trust instead of the system's (tests); empty: the system's
  Clock* clock = nullptr;   // wall time for Retry-After dates; the system clock when null
  size_t idlePerHost = 2;
  std::chrono::seconds idleFor{60};
};

class Client {
 public:
  explicit Client(ClientOptions o = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const std::string& userAgent() const { return userAgent_; }
  const Endpoints& endpoints() const { return o_.endpoints; }

  // Refusals before anything is sent are errors; every other outcome,
  // transport failures included, is in the Response.
  Result<Response> Fetch(const ContextPtr& ctx, const Request& req);

  // Wakes every call in flight so that a context cancelled just before is
  // seen at once rather than at the next poll tick. Any thread.
  void Interrupt();

 private:
  struct Idle {
    std::unique_ptr<Transfer> transfer;
    std::chrono::steady_clock::time_point since;
  };
  std::unique_ptr<Transfer> take(const std::string& origin);
  void give(const std::string& origin, std::unique_ptr<Transfer> t);

  ClientOptions o_;
  std::string userAgent_;
  std::mutex overpass_;
  std::mutex poolMu_;
  std::map<std::string, std::vector<Idle>> idle_;
  std::mutex activeMu_;
  std::set<Transfer*> active_;
};

// The client the program uses: the real services and the given version.
std::unique_ptr<Client> NewClient(const std::string& version);

}  // namespace bm::osm
