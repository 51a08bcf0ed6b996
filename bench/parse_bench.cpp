// Home-page fact extraction throughput, beside a Python peer (BeautifulSoup)
// that extracts the same facts from the same files in the same run.
//
// The pages are the largest HTML files of the machine's documentation,
// cut to the 2 MiB a check keeps, and 2 MiB pages made here: an ordinary
// small-business page repeated, and hostile ones that a quadratic scanner
// would choke on. Every page is written to the data folder so the peer reads
// exactly the same bytes.
//
//   parse_bench [--data DIR] [--peer parse_peer.py] [--docs DIR] [--python PATH] [--only NAME]

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/allocator.h"
#include "checker/page.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kPageBytes = size_t{2} << 20;
constexpr int kYear = 2026;
constexpr double kMinSeconds = 0.5;
constexpr size_t kRealPages = 4;

struct Page {
  std::string name;
  std::string path;
  std::string body;
};

std::string fill(std::string_view unit, size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  out.resize(bytes);
  return out;
}

// A home page as small businesses have them: navigation, a booking widget,
// social links, scripts, entities and a footer.
constexpr std::string_view kBusinessPage = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Joe&#39;s Bakery &ndash; Fresh bread in Springfield</title>
<meta name="description" content="Family bakery since 1998.">
<meta name="generator" content="WordPress 6.4.2">
<link rel="stylesheet" href="/wp-content/themes/bake/style.css?ver=6.4.2">
<script type="text/javascript">window.dataLayer = window.dataLayer || []; function gtag(){dataLayer.push(arguments);}
gtag('js', new Date()); gtag('config', 'G-XXXX'); if (a < b && c > d) { console.log("<div>"); }</script>
<style>.nav a { color: #333; } .btn > span { padding: 4px; }</style>
</head><body class="home page-template-default">
<header><nav class="menu"><ul><li><a href="/">Home</a></li><li><a href="/about/">About us</a></li>
<li><a href="/menu/" title="Our menu">Menu</a></li><li><a class="btn btn-primary" href="https://calendly.com/joes-bakery/tasting">Book <span>now</span></a></li></ul></nav></header>
<main><section class="hero"><h1>Fresh bread, every morning</h1>
<p>Since 1998 we bake sourdough, baguettes &amp; croissants with local flour. Caf&eacute; open 7&nbsp;days.</p>
<!-- hero image replaced 2023 -->
<img src="/img/hero.jpg" alt="Loaves on a shelf" width="1200" height="600" loading="lazy">
<button type="button" aria-label="Order online" data-id="42">Order</button></section>
<section><h2>Opening hours</h2><table><tr><td>Mon&ndash;Fri</td><td>7:00&ndash;18:00</td></tr><tr><td>Sat</td><td>8:00&ndash;14:00</td></tr></table></section></main>
<footer><p>&copy; 2012&ndash;2025 Joe&#8217;s Bakery Ltd. All rights reserved.</p>
<a href="https://www.facebook.com/joesbakery" target="_blank" rel="noopener">Facebook</a>
<a href="https://www.instagram.com/joesbakery/">Instagram</a>
<a href="https://www.facebook.com/sharer/sharer.php?u=https%3A%2F%2Fjoes.example">Share</a></footer>
</body></html>
)";

std::vector<Page> syntheticPages() {
  // The same page saved in Latin-1, as older sites are: its accented
  // letters are single bytes that are not valid UTF-8.
  std::string latin1(kBusinessPage);
  for (auto [from, to] : {std::pair<std::string_view, std::string_view>{"&eacute;", "\xE9"},
                          {"Fresh bread", "Pain frais \xE0 l'ancienne, caf\xE9 cr\xE8me"},
                          {"Opening hours", "Horaires d'ouverture \xE9t\xE9"},
                          {"local flour", "farine de qualit\xE9 sup\xE9rieure"}}) {
    for (size_t at = latin1.find(from); at != std::string::npos; at = latin1.find(from, at + to.size())) {
      latin1.replace(at, from.size(), to);
    }
  }
  return {
      {"business x2 MiB", "", fill(kBusinessPage, kPageBytes)},
      {"latin-1 business", "", fill(latin1, kPageBytes)},
      {"hostile: \"<a\" x1M", "", fill("<a", kPageBytes)},
      {"hostile: unclosed quote", "", "<a href=\"" + fill("x", kPageBytes - 9)},
      {"hostile: open comment", "", "<!--" + fill("<title>", kPageBytes - 4)},
      {"hostile: one huge tag", "", "<div " + fill("a=b ", kPageBytes - 5)},
      {"hostile: tiny links", "", fill("<a>x</a>", kPageBytes)},
  };
}

std::vector<Page> realPages(const fs::path& docs) {
  std::vector<std::pair<uintmax_t, fs::path>> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(docs, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ".html") {
      found.emplace_back(it->file_size(ec), it->path());
    }
  }
  std::sort(found.begin(), found.end(), std::greater<>());
  std::vector<Page> out;
  for (const auto& [size, path] : found) {
    if (out.size() == kRealPages) break;
    std::ifstream in(path, std::ios::binary);
    std::string body(kPageBytes, '\0');
    in.read(body.data(), static_cast<std::streamsize>(body.size()));
    body.resize(static_cast<size_t>(in.gcount()));
    std::string name = path.parent_path().filename().string() + "/" + path.filename().string();
    out.push_back({name, "", std::move(body)});
  }
  return out;
}

// The machine is shared, so both sides are timed in CPU seconds of their own
// process rather than on the wall clock.
double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Rate {
  double median = 0;  // MB/s (10^6 bytes) of the median run
  double best = 0;    // of the fastest run: the least disturbed by other work
};

// ParsePage over one page, repeated; the machine is shared, so the median
// run is reported beside the best.
Rate measure(const std::string& body, int* sink) {
  std::vector<double> runs;
  const double start = cpuSeconds();
  do {
    const double t0 = cpuSeconds();
    auto f = bm::checker::ParsePage(body, kYear);
    runs.push_back(cpuSeconds() - t0);
    *sink += f.copyrightYear + static_cast<int>(f.booking.size() + f.title.size());
  } while (cpuSeconds() - start < kMinSeconds || runs.size() < 3);
  std::sort(runs.begin(), runs.end());
  const double bytes = static_cast<double>(body.size());
  return {bytes / runs[runs.size() / 2] / 1e6, bytes / runs.front() / 1e6};
}

// The peer prints one line per file: the path, a tab, then MB/s.
std::map<std::string, std::string> runPeer(const std::string& python, const std::string& peer,
                                           const std::vector<Page>& pages) {
  std::string cmd = "'" + python + "' '" + peer + "' --year " + std::to_string(kYear);
  for (const auto& p : pages) cmd += " '" + p.path + "'";
  std::map<std::string, std::string> out;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return out;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    auto tab = s.find('\t');
    if (tab != std::string::npos) out[s.substr(0, tab)] = s.substr(tab + 1);
  }
  if (::pclose(pipe) != 0) std::fprintf(stderr, "parse_bench: the Python peer failed\n");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // The Debian interpreter: BeautifulSoup comes from Debian's package.
  std::string data = "build/bench-data/parse", peer = "bench/parse_peer.py", docs = "/usr/share/doc",
              python = "/usr/bin/python3", only;
  bm::tuneAllocatorForLargeDocuments();  // as the program does
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--data") data = argv[i + 1];
    else if (a == "--peer") peer = argv[i + 1];
    else if (a == "--docs") docs = argv[i + 1];
    else if (a == "--python") python = argv[i + 1];
    else if (a == "--only") only = argv[i + 1];  // pages whose name contains this, for profiling
    else {
      std::fprintf(stderr, "usage: parse_bench [--data DIR] [--peer parse_peer.py] [--docs DIR] [--python PATH] [--only NAME]\n");
      return 2;
    }
  }

  std::vector<Page> pages = realPages(docs);
  if (pages.empty()) std::fprintf(stderr, "parse_bench: no HTML under %s; synthetic pages only\n", docs.c_str());
  for (auto& p : syntheticPages()) pages.push_back(std::move(p));
  std::erase_if(pages, [&](const Page& p) { return p.name.find(only) == std::string::npos; });

  fs::create_directories(data);
  for (size_t i = 0; i < pages.size(); ++i) {
    pages[i].path = (fs::path(data) / ("page" + std::to_string(i) + ".html")).string();
    std::ofstream(pages[i].path, std::ios::binary) << pages[i].body;
  }

  int sink = 0;
  std::vector<Rate> ours;
  for (const auto& p : pages) ours.push_back(measure(p.body, &sink));
  auto theirs = runPeer(python, peer, pages);

  std::printf("parse_bench: ParsePage beside BeautifulSoup (html.parser), MB/s = 10^6 bytes per CPU second\n");
  std::printf("  %-36s %7s %10s %10s %12s %9s\n", "page", "KiB", "C++ MB/s", "C++ best", "Python MB/s",
              "ratio");
  double minOrdinary = 1e18, minHostile = 1e18, minRatio = 1e18;
  for (size_t i = 0; i < pages.size(); ++i) {
    const auto& p = pages[i];
    std::string py = theirs.count(p.path) ? theirs[p.path] : "failed";
    char ratio[32] = "-";
    // "<r": the peer did not finish one run in its time-out, r bounds its rate.
    bool bound = !py.empty() && py[0] == '<';
    double pyRate = std::atof(py.c_str() + (bound ? 1 : 0));
    if (pyRate > 0) {
      std::snprintf(ratio, sizeof ratio, "%s%.0fx", bound ? ">" : "", ours[i].median / pyRate);
      minRatio = std::min(minRatio, ours[i].median / pyRate);
    }
    double& slowest = p.name.starts_with("hostile") ? minHostile : minOrdinary;
    slowest = std::min(slowest, ours[i].median);
    std::printf("  %-36s %7zu %10.1f %10.1f %12s %9s\n", p.name.c_str(), p.body.size() / 1024, ours[i].median,
                ours[i].best, py.c_str(), ratio);
  }
  char smallest[32] = "n/a (no peer figures)";
  if (minRatio < 1e18) std::snprintf(smallest, sizeof smallest, "%.0fx", minRatio);
  std::printf("  slowest ordinary page: %.1f MB/s (target >= 200); slowest hostile page: %.1f MB/s; "
              "smallest ratio: %s (target >= 20x)\n",
              minOrdinary, minHostile, smallest);
  return sink == -1 ? 1 : 0;
}
