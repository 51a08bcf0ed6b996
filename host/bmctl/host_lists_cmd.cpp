// bmctl methods | errors: the host's side of the bridge contract, as JSON
// lists the interface's tests compare against its own.

#include <cstdio>
#include <string>
#include <vector>

#include "app/methods.h"
#include "base/json.h"
#include "bmctl/commands.h"

namespace bm::bmctl {
namespace {

int printList(const std::vector<std::string>& items) {
  std::string out = dumpJson(OrderedJson(items), 2);
  out += '\n';
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace

int hostListCommand(const std::string& which, const Args& args) {
  if (!args.empty()) return usage("bmctl " + which);
  if (which == "methods") return printList(app::Methods::everyName());
  return printList(app::Methods::rejectionCodes());
}

}  // namespace bm::bmctl
