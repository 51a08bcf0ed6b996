#include "osm/own_servers.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "base/atomic_file.h"
#include "base/json.h"

namespace bm::osm {
namespace {

// What the rules look at: the URL as curl reads it, plus the text as written
// for the parts curl drops quietly (an empty fragment).
struct ServerURL {
  std::string_view written;
  std::string url;  // normalised
  std::string scheme, host, path;
  bool user = false, password = false, zoned = false;
};

struct Prefix {
  int family;
  std::array<std::uint8_t, 16> bytes;
  int bits;
};

// Where plain http is acceptable: the user's own machine and private
// networks, as literal addresses only.
const Prefix kPlainHttpNetworks[] = {
    {AF_INET, {127}, 8},
    {AF_INET, {10}, 8},
    {AF_INET, {172, 16}, 12},
    {AF_INET, {192, 168}, 16},
    {AF_INET6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128},
    {AF_INET6, {0xfc}, 7},
};

bool inPrefix(const std::array<std::uint8_t, 16>& a, const Prefix& p) {
  for (int i = 0; 8 * i < p.bits; ++i) {
    int take = p.bits - 8 * i;
    auto mask = static_cast<std::uint8_t>(take >= 8 ? 0xff : 0xff << (8 - take));
    auto k = static_cast<size_t>(i);
    if ((a[k] & mask) != (p.bytes[k] & mask)) return false;
  }
  return true;
}

// A host as curl gives it: dotted IPv4, or IPv6 in brackets; names never match.
bool privateLiteral(const std::string& host) {
  std::array<std::uint8_t, 16> a{};
  int family = AF_INET;
  std::string bare = host;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    family = AF_INET6;
    bare = host.substr(1, host.size() - 2);
  }
  if (inet_pton(family, bare.c_str(), a.data()) != 1) return false;
  for (const auto& p : kPlainHttpNetworks) {
    if (p.family == family && inPrefix(a, p)) return true;
  }
  return false;
}

bool encrypted(const ServerURL& u) {
  if (u.scheme == "https") return true;
  return u.scheme == "http" && !u.zoned && privateLiteral(u.host);
}
bool noCredentials(const ServerURL& u) { return !u.user && !u.password; }
bool noQueryOrFragment(const ServerURL& u) { return u.written.find_first_of("?#") == std::string_view::npos; }
bool interpreterPath(const ServerURL& u) { return u.path.ends_with("/interpreter"); }

struct Rule {
  bool (*holds)(const ServerURL&);
  std::string_view broken;  // follows "entry N "
};

const Rule kRules[] = {
    {encrypted, "must use https (plain http only with a loopback or private IP address, never a name)"},
    {noCredentials, "must not carry a user name or password"},
    {noQueryOrFragment, "must not have a query or fragment"},
    {interpreterPath, "must end in /interpreter"},
};

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> part(CURLU* u, CURLUPart p) {
  char* s = nullptr;
  if (curl_url_get(u, p, &s, 0) != CURLUE_OK || !s) return std::nullopt;
  std::string out = s;
  curl_free(s);
  return out;
}

std::optional<ServerURL> parseServer(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  CurlUrl u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto url = part(u.get(), CURLUPART_URL);
  auto scheme = part(u.get(), CURLUPART_SCHEME);
  auto host = part(u.get(), CURLUPART_HOST);
  if (!url || !scheme || !host || host->empty()) return std::nullopt;
  // curl reads "http:///x" as the host x; an address needs its authority.
  std::string_view rest = text.substr(std::min(text.size(), scheme->size()));
  if (!rest.starts_with("://") || rest.substr(3).starts_with('/')) return std::nullopt;
  ServerURL s{text, *url, *scheme, *host, part(u.get(), CURLUPART_PATH).value_or("")};
  s.user = part(u.get(), CURLUPART_USER).has_value();
  s.password = part(u.get(), CURLUPART_PASSWORD).has_value();
  s.zoned = part(u.get(), CURLUPART_ZONEID).has_value();
  return s;
}

std::unexpected<Error> refuse(std::string_view reason) { return fail(code::invalid, reason); }

}  // namespace

Result<std::string> checkOwnServer(std::string_view url) {
  if (url.size() > kMaxServerURL) return refuse(fmt::format("is longer than {} bytes", kMaxServerURL));
  auto parsed = parseServer(url);
  if (!parsed) return refuse("is not a URL");
  for (const auto& rule : kRules) {
    if (!rule.holds(*parsed)) return refuse(rule.broken);
  }
  return std::move(parsed->url);
}

Result<std::vector<std::string>> parseOwnServers(std::string_view text) {
  auto json = parseJson(text);
  if (!json) return refuse("it is not valid JSON");
  auto list = json->is_object() ? json->find("endpoints") : json->end();
  if (!json->is_object() || list == json->end() || !list->is_array()) {
    return refuse("it must be a JSON object with a list \"endpoints\"");
  }
  if (json->size() != 1) return refuse("\"endpoints\" is the only field it may have");
  if (list->empty()) return refuse("\"endpoints\" is empty; list 1 to 3 servers");
  if (list->size() > kOverpassSlots) {
    return refuse(fmt::format("\"endpoints\" lists {} servers; list 1 to {} (a longer list is refused, not cut short)",
                              list->size(), kOverpassSlots));
  }
  std::vector<std::string> servers;
  for (size_t i = 0; i < list->size(); ++i) {
    const Json& entry = (*list)[i];
    if (!entry.is_string()) return refuse(fmt::format("entry {} is not a string", i + 1));
    auto url = checkOwnServer(entry.get_ref<const std::string&>());
    if (!url) return refuse(fmt::format("entry {} {}", i + 1, url.error().message));
    servers.push_back(std::move(*url));
  }
  return servers;
}

std::vector<std::string> fillSlots(std::span<const std::string> servers) {
  std::vector<std::string> slots;
  if (servers.empty()) return slots;
  for (size_t i = 0; i < kOverpassSlots; ++i) slots.push_back(servers[i % servers.size()]);
  return slots;
}

Result<std::optional<std::vector<std::string>>> readOwnServers(const std::string& path) {
  auto text = readFileCapped(path, kMaxOwnServersFile);
  if (!text) {
    const ReadFailure& f = text.error();
    if (f.kind != ReadFailure::Os) return refuse("it is larger than 64 KiB");
    if (f.err == ENOENT) return std::optional<std::vector<std::string>>();
    // O_NOFOLLOW reports a link at the last component as ELOOP.
    if (f.err == ELOOP) return refuse("it is a symbolic link");
    if (f.err == EISDIR || f.err == EINVAL) return refuse("it is not a regular file");
    return refuse("it can't be read: " + errnoText(f.err));
  }
  auto servers = parseOwnServers(*text);
  if (!servers) return fail(servers.error());
  return std::optional(std::move(*servers));
}

EndpointChoice withOwnServers(Endpoints base, const std::string& path) {
  auto own = readOwnServers(path);
  if (!own) return {std::move(base), own.error().message};
  if (*own) base["overpass"] = fillSlots(**own);
  return {std::move(base), ""};
}

}  // namespace bm::osm
