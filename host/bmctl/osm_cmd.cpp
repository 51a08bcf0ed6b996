// bmctl osm fetch: one gateway request as JSON on stdin, the response as JSON
// on stdout, through the same client and checks as the program.

#include <cstdio>
#include <string>

#include "base/json.h"
#include "bmctl/commands.h"
#include "bmctl/stdin_read.h"
#include "osm/client.h"

namespace bm::bmctl {
namespace {

// Well above the largest valid request (a 16 KiB Overpass query, escaped).
constexpr size_t kMaxRequest = size_t{1} << 20;

}  // namespace

int osmCommand(const Args& args) {
  if (args.size() != 1 || args[0] != "fetch") return usage("bmctl osm fetch < request.json");
  auto input = readStdin(kMaxRequest);
  if (!input) return printError(input.error().text());
  auto json = parseJson(*input);
  if (!json) return printError(std::string(osm::kInvalidRequest) + ": the request isn't valid JSON");
  auto req = osm::requestFromJson(*json);
  if (!req) return printError(req.error().message);
  auto client = osm::NewClient("1.0.0");
  auto res = client->Fetch(Context::background(), *req);
  if (!res) return printError(res.error().message);
  std::string out = dumpJson(osm::toJson(*res));
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace bm::bmctl
