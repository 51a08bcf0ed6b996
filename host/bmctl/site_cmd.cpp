// bmctl site: the website checker from the command line.
//
//   bmctl site parse FILE [--year N]   the facts a check would read from a
//                                      saved home page

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "base/atomic_file.h"
#include "base/error.h"
#include "base/json.h"
#include "bmctl/commands.h"
#include "checker/page.h"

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

struct Subcommand {
  std::string_view name;
  int (*run)(const Args&);
};

// One row per subcommand; each parses its own arguments.
constexpr Subcommand kSubcommands[] = {
    {"parse", parsePage},
};

}  // namespace

int siteCommand(const Args& args) {
  const std::string help = "bmctl site parse FILE [--year N]";
  if (args.empty()) return usage(help);
  for (const auto& sub : kSubcommands) {
    if (args[0] == sub.name) return sub.run(Args(args.begin() + 1, args.end()));
  }
  return usage(help);
}

}  // namespace bm::bmctl
