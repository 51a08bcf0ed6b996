#pragma once
// The map and web gateway's records and its service table. The interface
// never sends a URL: it names a service, an index into that service's
// endpoint list and parameters, and the gateway builds the URL itself from
// the only copy of the endpoint addresses, after checking every parameter
// against a rule of its own.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace bm::osm {

// Every refusal carries code::osmInvalidRequest; its message is the whole
// text the interface receives ("osm: invalid request" or "osm: invalid
// request: ..."). Callers compare the code, never the text.
inline constexpr std::string_view kInvalidRequest = "osm: invalid request";

Error invalidRequest();                         // the bare base error
Error invalidRequest(std::string_view detail);  // base error ": " detail
inline bool isInvalidRequest(const Error& e) { return e.is(code::osmInvalidRequest); }

struct Request {
  std::string service;
  int64_t endpoint = 0;
  std::string path;
  std::map<std::string, std::string> params;
  std::string body;
};

struct Response {
  int status = 0;
  std::string body;
  int retryAfter = 0;
  std::string error;  // "", "timeout", "network" or "too_large"
  std::string host;
};

struct Limits {
  std::chrono::nanoseconds timeout{0};
  int64_t maxBytes = 0;
};

using Endpoints = std::map<std::string, std::vector<std::string>, std::less<>>;
using LimitTable = std::map<std::string, Limits, std::less<>>;

// The public services, in the order the interface mirrors.
const Endpoints& defaultEndpoints();
const LimitTable& defaultLimits();

// The two groups the bound methods admit.
bool isMapService(std::string_view service);   // photon, overpass
bool isToolService(std::string_view service);  // the services with parameter rules

inline constexpr size_t kMaxOverpassQuery = 16384;

// The URL to fetch for req, or a refusal. Contacts nothing.
Result<std::string> BuildURL(const Request& req, const Endpoints& endpoints = defaultEndpoints());

// Form encoding of a query: names in byte order, repeats in the order given,
// unreserved bytes kept, space as "+", everything else as upper-case %XX.
std::string formEncode(std::vector<std::pair<std::string, std::string>> pairs);
std::string queryEscape(std::string_view s);

// A value in double quotes with backslash escapes, for error texts.
std::string quote(std::string_view s);

// The JSON edge. A request that is not an object, or whose fields have the
// wrong types, is refused with the base error and the reason.
Result<Request> requestFromJson(const Json& j);
OrderedJson toJson(const Response& r);

}  // namespace bm::osm
