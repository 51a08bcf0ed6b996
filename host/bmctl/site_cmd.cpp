// bmctl site: the website checker from the command line.
//
//   bmctl site parse FILE [--year N]   the facts a check would read from a
//                                      saved home page
//   bmctl site check|source|audit URL [--resolve NAME=ADDR]...
//   bmctl site page URL [SITE] [--resolve NAME=ADDR]...
//                                      the checker's record for a live site,
//                                      fetched exactly as the program does
//
// --resolve only answers a name lookup: the address given is still judged
// by the checker's guard like any other, so it cannot open the way to the
// user's own network. A printed record is success (exit 0) whatever its
// `error` says; bad arguments exit 2.

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/atomic_file.h"
#include "base/error.h"
#include "base/json.h"
#include "bmctl/commands.h"
#include "base/context.h"
#include "checker/checker.h"
#include "checker/guard.h"
#include "checker/page.h"
#include "checker/resolver.h"

namespace bm::bmctl {
namespace {

// A check keeps this much of a home page and parses what it kept; a saved
// page is cut the same way so both read alike.
constexpr size_t kPageBytes = size_t{2} << 20;
// Larger files are refused rather than read only to be cut.
constexpr size_t kMaxFileBytes = size_t{64} << 20;

int fault(std::string_view sub, const std::string& text) {
  std::fprintf(stderr, "bmctl site %.*s: %s\n", static_cast<int>(sub.size()), sub.data(), text.c_str());
  return 2;
}

int currentYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

int parsePage(const Args& args) {
  constexpr std::string_view help = "bmctl site parse FILE [--year N]";
  std::string file;
  int year = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--year") {
      if (i + 1 >= args.size()) return fault("parse", "--year needs a year");
      const std::string& v = args[++i];
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), year);
      if (ec != std::errc() || end != v.data() + v.size() || year < 1 || year > 9999) {
        return fault("parse", "--year must be a year from 1 to 9999, not \"" + v + "\"");
      }
    } else if (a.starts_with("--") || !file.empty()) {
      return usage(std::string(help));
    } else {
      file = a;
    }
  }
  if (file.empty()) return usage(std::string(help));
  if (year == 0) year = currentYear();

  auto body = readFileCapped(file, kMaxFileBytes);
  if (!body) {
    const ReadFailure& f = body.error();
    if (f.kind == ReadFailure::TooLarge) {
      return fault("parse", file + " is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB");
    }
    if (f.kind == ReadFailure::Grew) return fault("parse", file + " grew while it was read");
    return fault("parse", "cannot read " + file + ": " + errnoText(f.err));
  }
  std::string_view page = *body;
  if (page.size() > kPageBytes) page = page.substr(0, kPageBytes);

  checker::PageFacts facts = checker::ParsePage(page, year);
  OrderedJson out;
  out["title"] = facts.title;
  out["description"] = facts.description;
  out["viewport"] = facts.viewport;
  out["generator"] = facts.generator;
  out["copyrightYear"] = facts.copyrightYear;
  out["booking"] = OrderedJson::array();
  for (const auto& b : facts.booking) out["booking"].push_back(b);
  out["social"] = OrderedJson::array();
  for (const auto& s : facts.social) out["social"].push_back(s);
  std::string text = dumpJson(out) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

// Names given on the command line answer with their addresses; every other
// name goes to the system's resolver.
class MappedResolver : public checker::Resolver {
 public:
  checker::StaticResolver mapped;
  Result<std::vector<std::string>> resolve(const ContextPtr& ctx, std::string_view host) override {
    auto r = mapped.resolve(ctx, host);
    if (r || !r.error().is(code::dns)) return r;
    return system_.resolve(ctx, host);
  }

 private:
  checker::SystemResolver system_;
};

struct LiveArgs {
  std::vector<std::string> positional;
  std::shared_ptr<MappedResolver> resolver = std::make_shared<MappedResolver>();
};

// Reads URL, an optional second word and any number of --resolve NAME=ADDR.
std::optional<LiveArgs> liveArgs(std::string_view sub, const Args& args, size_t maxPositional) {
  LiveArgs out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--resolve") {
      if (i + 1 >= args.size()) {
        fault(sub, "--resolve needs NAME=ADDR");
        return std::nullopt;
      }
      const std::string& v = args[++i];
      size_t eq = v.find('=');
      if (eq == 0 || eq == std::string::npos || !checker::parseIp(v.substr(eq + 1))) {
        fault(sub, "--resolve needs NAME=ADDR with a numeric address, not \"" + v + "\"");
        return std::nullopt;
      }
      out.resolver->mapped.add(v.substr(0, eq), {v.substr(eq + 1)});
    } else if (args[i].starts_with("--")) {
      fault(sub, "unknown option " + args[i]);
      return std::nullopt;
    } else {
      out.positional.push_back(args[i]);
    }
  }
  if (out.positional.empty() || out.positional.size() > maxPositional) {
    fault(sub, out.positional.empty() ? "a URL is needed" : "too many arguments");
    return std::nullopt;
  }
  return out;
}

int printRecord(const OrderedJson& record) {
  std::string text = dumpJson(record, 2) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

checker::Checker liveChecker(const LiveArgs& a) {
  checker::CheckerOptions o;
  o.version = "1.0.0";
  o.resolver = a.resolver;
  return checker::Checker(std::move(o));
}

int checkSite(const Args& args) {
  auto a = liveArgs("check", args, 1);
  if (!a) return 2;
  auto c = liveChecker(*a);
  return printRecord(checker::toJson(c.Check(Context::background(), a->positional[0])));
}

int sourceSite(const Args& args) {
  auto a = liveArgs("source", args, 1);
  if (!a) return 2;
  auto c = liveChecker(*a);
  return printRecord(checker::toJson(c.Source(Context::background(), a->positional[0])));
}

int pageSite(const Args& args) {
  auto a = liveArgs("page", args, 2);
  if (!a) return 2;
  auto c = liveChecker(*a);
  std::string site = a->positional.size() > 1 ? a->positional[1] : "";
  return printRecord(checker::toJson(c.Page(Context::background(), a->positional[0], site)));
}

int auditSite(const Args& args) {
  auto a = liveArgs("audit", args, 1);
  if (!a) return 2;
  auto c = liveChecker(*a);
  return printRecord(checker::toJson(c.Audit(Context::background(), a->positional[0])));
}

struct Subcommand {
  std::string_view name;
  int (*run)(const Args&);
};

// One row per subcommand; each parses its own arguments.
constexpr Subcommand kSubcommands[] = {
    {"parse", parsePage},   {"check", checkSite}, {"source", sourceSite},
    {"page", pageSite},     {"audit", auditSite},
};

}  // namespace

int siteCommand(const Args& args) {
  const std::string help =
      "bmctl site parse FILE [--year N]\n"
      "bmctl site check|source|audit URL [--resolve NAME=ADDR]...\n"
      "bmctl site page URL [SITE] [--resolve NAME=ADDR]...";
  if (args.empty()) return usage(help);
  for (const auto& sub : kSubcommands) {
    if (args[0] == sub.name) return sub.run(Args(args.begin() + 1, args.end()));
  }
  return usage(help);
}

}  // namespace bm::bmctl
