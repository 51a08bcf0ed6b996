// bmctl osm fetch: one gateway request as JSON on stdin, the response as JSON
// on stdout, through the same client and checks as the program. --servers
// reads an Overpass servers file by the program's rules, so a user can try
// theirs before the program would quietly ignore it.

#include <cstdio>
#include <optional>
#include <string>

#include "base/json.h"
#include "bmctl/commands.h"
#include "bmctl/stdin_read.h"
#include "osm/client.h"
#include "osm/own_servers.h"

namespace bm::bmctl {
namespace {

// Well above the largest valid request (a 16 KiB Overpass query, escaped).
constexpr size_t kMaxRequest = size_t{1} << 20;

constexpr const char* kUsage = "bmctl osm fetch [--servers FILE] < request.json";

// The options after "fetch"; nullopt on a usage error.
std::optional<std::string> serversFile(const Args& args) {
  if (args.size() == 1) return std::string();
  if (args.size() == 3 && args[1] == "--servers" && !args[2].empty()) return args[2];
  return std::nullopt;
}

Result<osm::Endpoints> endpointsFrom(const std::string& file) {
  osm::Endpoints endpoints = osm::defaultEndpoints();
  if (file.empty()) return endpoints;
  auto servers = osm::readOwnServers(file);
  if (!servers) return fail(code::invalid, "servers file refused: " + servers.error().message);
  if (!*servers) return fail(code::invalid, "servers file refused: it does not exist");
  endpoints["overpass"] = osm::fillSlots(**servers);
  return endpoints;
}

}  // namespace

int osmCommand(const Args& args) {
  if (args.empty() || args[0] != "fetch") return usage(kUsage);
  auto file = serversFile(args);
  if (!file) return usage(kUsage);
  auto endpoints = endpointsFrom(*file);
  if (!endpoints) return printError(endpoints.error().message);
  auto input = readStdin(kMaxRequest);
  if (!input) return printError(input.error().text());
  auto json = parseJson(*input);
  if (!json) return printError(std::string(osm::kInvalidRequest) + ": the request isn't valid JSON");
  auto req = osm::requestFromJson(*json);
  if (!req) return printError(req.error().message);
  osm::ClientOptions o;
  o.version = "1.0.0";
  o.endpoints = std::move(*endpoints);
  osm::Client client(std::move(o));
  auto res = client.Fetch(Context::background(), *req);
  if (!res) return printError(res.error().message);
  std::string out = dumpJson(osm::toJson(*res));
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace bm::bmctl
