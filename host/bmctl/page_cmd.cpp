#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "base/json.h"
#include "bmctl/commands.h"
#include "htmlfile/writer.h"

namespace bm::bmctl {
namespace {

// The code and message go to stdout as usual; the causes behind them (which
// check refused the folder, what GIO said) only help a person diagnosing.
int pageError(const Error& e) {
  std::fprintf(stderr, "bmctl: %s\n", e.chain().c_str());
  return printError(e.text());
}

}  // namespace

int pageCommand(const Args& args) {
  const char* help = "bmctl page write NAME < page.html | bmctl page open PATH";
  if (args.size() != 2) return usage(help);
  htmlfile::Writer writer;
  if (args[0] == "write") {
    std::string html((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (std::cin.bad()) return printError("write_failed: couldn't read the page from standard input");
    auto path = writer.Write(args[1], html);
    if (!path) return pageError(path.error());
    std::fputs((dumpJson(Json{{"path", *path}}) + "\n").c_str(), stdout);
    return 0;
  }
  if (args[0] == "open") {
    if (auto r = writer.Open(args[1]); !r) return pageError(r.error());
    std::fputs((dumpJson(Json{{"opened", args[1]}}) + "\n").c_str(), stdout);
    return 0;
  }
  return usage(help);
}

}  // namespace bm::bmctl
