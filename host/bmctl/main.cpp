/*
 * Dispatches the first argument to a command function, which receives the remaining arguments.
 * `printError` writes a one-line JSON error to stdout and returns exit code 1. `usage` writes to
 * stderr and returns exit code 2. Commands return these values directly from main.
 */
#include <cstdio>
#include <string>

#include "base/allocator.h"
#include "bmctl/commands.h"

namespace bm::bmctl {

// The JSON is written by hand: quote and backslash get a backslash, and bytes below 0x20 are
// dropped, so no other escape is ever needed.
int printError(const std::string& text) {
  std::string out = "{\"error\":";
  out += "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
  }
  out += "\"}\n";
  std::fputs(out.c_str(), stdout);
  return 1;
}

int usage(const std::string& text) {
  std::fprintf(stderr, "usage: %s\n", text.c_str());
  return 2;
}

}  // namespace bm::bmctl

int main(int argc, char** argv) {
  using namespace bm::bmctl;
  bm::tuneAllocatorForLargeDocuments();
  Args args(argv + 1, argv + argc);
  const char* help =
      "bmctl store open|list|read|write|archive|archives|read-archive|remove --dir DIR ...\n"
      "       bmctl seal|open --purpose PURPOSE < in > out\n"
      "       bmctl page write NAME < page.html\n"
      "       bmctl page open PATH\n"
      "       bmctl osm fetch [--servers FILE] < request.json\n"
      "       bmctl site parse FILE [--year N]\n"
      "       bmctl mail parse FILE.eml | bmctl mail text < page.html\n"
      "       bmctl mail connect|status|list|flag|move|disconnect --dir DIR ... | bmctl mail errors\n"
      "       bmctl methods | bmctl errors";
  if (args.empty()) return usage(help);
  // The command word is removed, so each command sees only its own arguments.
  std::string cmd = args.front();
  args.erase(args.begin());
  if (cmd == "store") return storeCommand(args);
  if (cmd == "seal") return sealCommand(args, false);
  // "open" runs the same code as "seal" with open set to true.
  if (cmd == "open") return sealCommand(args, true);
  if (cmd == "page") return pageCommand(args);
  if (cmd == "osm") return osmCommand(args);
  if (cmd == "site") return siteCommand(args);
  if (cmd == "mail") return mailCommand(args);
  // Both words pass through unchanged; `hostListCommand` picks the list by that name.
  if (cmd == "methods" || cmd == "errors") return hostListCommand(cmd, args);
  // An unknown command prints the full help and exits 2.
  return usage(help);
}
