/*
 * Runs the bmctl store operations. parse splits the arguments into --dir, --plain and positional
 * words. storeCommand then builds a Store on that folder, with a workspace sealer unless --plain
 * is given, and matches the first positional word and its exact word count against each operation.
 * Results print as one JSON line through store::toJson, except read-archive, which writes raw
 * bytes, and any failure prints only its error text. Write and archive read their text from
 * standard input.
 */
#include <cstdio>
#include <memory>

#include "base/json.h"
#include "bmctl/commands.h"
#include "bmctl/stdin_read.h"
#include "seal/seal.h"
#include "store/store.h"

namespace bm::bmctl {
namespace {

const char* kStoreUsage =
    "bmctl store open|list --dir DIR [--plain]\n"
    "       bmctl store read|archives|remove ID --dir DIR [--plain]\n"
    "       bmctl store write ID --dir DIR [--plain] < document.json\n"
    "       bmctl store archive ID TAG --dir DIR [--plain] < text\n"
    "       bmctl store read-archive NAME --dir DIR [--plain]\n"
    "  --plain: no sealing (as on a computer without protected storage)";

// Shared by the operations whose single result store::toJson can render; an error prints its text
// and returns printError's code instead.
template <class T>
int print(const Result<T>& r) {
  if (!r) return printError(r.error().text());
  std::string out = dumpJson(store::toJson(*r));
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

struct Parsed {
  std::string dir;
  bool plain = false;
  std::vector<std::string> positional;
};

// A --dir with no following value falls to the "--" branch and fails the parse; a later --dir
// replaces an earlier one; both a folder and an operation word are required.
std::optional<Parsed> parse(const Args& args) {
  Parsed p;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dir" && i + 1 < args.size()) {
      p.dir = args[++i];
    } else if (args[i] == "--plain") {
      p.plain = true;
    } else if (args[i].starts_with("--")) {
      return std::nullopt;
    } else {
      p.positional.push_back(args[i]);
    }
  }
  if (p.dir.empty() || p.positional.empty()) return std::nullopt;
  return p;
}

}  // namespace

int storeCommand(const Args& args) {
  auto p = parse(args);
  if (!p) return usage(kStoreUsage);
  store::Options o;
  o.dir = p->dir;
  // The sealer is bound to the workspace purpose; with --plain none is set, which the usage text
  // gives as no sealing.
  if (!p->plain) o.sealer = std::make_shared<seal::Bound>(std::string(seal::kWorkspacePurpose));
  store::Store s(std::move(o));
  const auto& a = p->positional;
  const std::string& op = a[0];
  // True when exactly n words follow the operation, e.g. "read ID" has a.size() 2 and passes
  // needs(1); an extra word skips every branch and ends at the usage text.
  auto needs = [&](size_t n) { return a.size() == n + 1; };
  // One byte over the limit lets the store report the size itself.
  auto input = [] { return readStdin(store::kMaxBytes + 1); };

  if (op == "open" && needs(0)) return print(s.Open());
  if (op == "list" && needs(0)) {
    auto r = s.List();
    if (!r) return printError(r.error().text());
    // Built here as an array of each entry's toJson, since print handles one value only.
    OrderedJson j = OrderedJson::array();
    for (const auto& e : *r) j.push_back(store::toJson(e));
    std::printf("%s\n", dumpJson(j).c_str());
    return 0;
  }
  if (op == "read" && needs(1)) return print(s.Read(a[1]));
  if (op == "write" && needs(1)) {
    auto text = input();
    if (!text) return printError(text.error().text());
    return print(s.Write(a[1], *text));
  }
  if (op == "archive" && needs(2)) {
    auto text = input();
    if (!text) return printError(text.error().text());
    return print(s.SaveArchive(a[1], a[2], *text));
  }
  if (op == "archives" && needs(1)) return print(s.Archives(a[1]));
  if (op == "read-archive" && needs(1)) {
    auto r = s.ReadArchive(a[1]);
    if (!r) return printError(r.error().text());
    // Written as-is with no added newline, so the archived text reaches stdout byte for byte.
    std::fwrite(r->data(), 1, r->size(), stdout);
    return 0;
  }
  if (op == "remove" && needs(1)) return print(s.Remove(a[1]));
  return usage(kStoreUsage);
}

}  // namespace bm::bmctl
