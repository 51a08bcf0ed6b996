// Website checker under a scan's load, against fixture sites in a private
// network: checks per second over many distinct sites from 16 caller
// threads, with instant and with slow servers; the checker's CPU per check
// beside parsing the same page alone; and memory while four checks read
// bodies that never end.
//
// The fixture sites are served by a child process, so the CPU and memory
// figures of this process are the checker's own; the child reports its own
// CPU separately. Every site is its own host name with its own certificate,
// all resolved to 127.0.0.2, the one address the checker admits.
//
//   checker_bench [--sites N] [--endless-seconds S]

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "checker/checker.h"
#include "checker/page.h"
#include "checker/resolver.h"
#include "testing/fixture_site.h"
#include "testing/netns.h"
#include "testing/test_certs.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bm::testing::FixtureSite;
using bm::testing::Response;
using bm::testing::TestCa;

constexpr const char* kAddr = "127.0.0.2";
constexpr int kCallers = 16;
constexpr int kSlots = 4;
constexpr auto kSlowServer = 200ms;
constexpr int kEndlessHosts = 4;
constexpr size_t kRootsChecks = 100;  // enough for a steady figure; each costs tens of ms
constexpr double kCpuBudgetMs = 2.0;  // per check, besides parsing the page
constexpr int kYear = 2026;

std::string siteName(char kind, int i) { return std::string(1, kind) + std::to_string(i) + ".bench.test"; }

// A small business's home page of about 45 KiB: a theme's head with inline
// scripts and styles, navigation, a booking button, many sections of text
// and a footer with social links, as a site builder would write it.
std::string homePage(int i) {
  std::string p;
  p.reserve(48 * 1024);
  p += "<!DOCTYPE html>\n<html lang=\"en-US\"><head><meta charset=\"UTF-8\">\n"
       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
       "<title>Harbour Bakery No. " + std::to_string(i) + " &ndash; Fresh bread in Lowmoor</title>\n"
       "<meta name=\"description\" content=\"Family bakery since 1998: sourdough, pastries and cakes.\">\n"
       "<meta name=\"generator\" content=\"WordPress 6.4.2\">\n";
  for (int s = 0; s < 6; ++s) {
    p += "<link rel=\"stylesheet\" id=\"theme-" + std::to_string(s) +
         "-css\" href=\"/wp-content/themes/bake/css/part" + std::to_string(s) + ".css?ver=6.4.2\" media=\"all\">\n";
  }
  p += "<script>window.dataLayer=window.dataLayer||[];function gtag(){dataLayer.push(arguments);}"
       "gtag('js',new Date());gtag('config','G-BENCH');</script>\n<script>";
  for (int s = 0; s < 40; ++s) {
    p += "var cfg" + std::to_string(s) +
         "={\"ajaxurl\":\"\\/wp-admin\\/admin-ajax.php\",\"nonce\":\"a1b2c3d4e5\",\"i18n\":{\"close\":\"Close\","
         "\"next\":\"Next\",\"prev\":\"Previous\"},\"breakpoints\":[480,768,1024,1280]};"
         "if(a<b&&c>d){console.log(\"<div class='x'>\");}\n";
  }
  p += "</script>\n<style>";
  for (int s = 0; s < 60; ++s) {
    p += ".wp-block-group-" + std::to_string(s) +
         "{margin:0 auto;padding:1.5rem 2rem;max-width:1180px;color:#2b2b2b;background:#fdfaf5}"
         ".nav a:hover>span{text-decoration:underline}\n";
  }
  p += "</style></head>\n<body class=\"home page-template-default page page-id-2 wp-custom-logo\">\n"
       "<header class=\"site-header\"><nav class=\"menu\"><ul>"
       "<li><a href=\"/\">Home</a></li><li><a href=\"/about/\">About us</a></li>"
       "<li><a href=\"/menu/\" title=\"Our menu\">Menu</a></li><li><a href=\"/contact/\">Contact</a></li>"
       "<li><a class=\"btn btn-primary\" href=\"https://calendly.com/harbour-bakery/tasting\">Book <span>a tasting</span></a></li>"
       "</ul></nav></header>\n<main>\n";
  for (int s = 0; p.size() < 44 * 1024; ++s) {
    p += "<section class=\"wp-block-group-" + std::to_string(s % 60) + "\"><h2>Our bakes, part " +
         std::to_string(s) + "</h2>\n<p>Since 1998 we bake sourdough, baguettes &amp; croissants with flour from "
         "the mill up the valley. Caf&eacute; open 7&nbsp;days, with seats by the window and coffee roasted "
         "down the road. Ask us about cakes for weddings, birthdays and every other day worth a cake.</p>\n"
         "<img src=\"/wp-content/uploads/2024/05/loaf-" + std::to_string(s) +
         ".jpg\" alt=\"Loaves on a shelf\" width=\"1200\" height=\"800\" loading=\"lazy\" decoding=\"async\">\n"
         "<!-- block " + std::to_string(s) + " --></section>\n";
  }
  p += "</main>\n<footer><p>&copy; 2012&ndash;2025 Harbour Bakery Ltd. All rights reserved.</p>\n"
       "<a href=\"https://www.facebook.com/harbourbakery\" target=\"_blank\" rel=\"noopener\">Facebook</a>\n"
       "<a href=\"https://www.instagram.com/harbourbakery/\">Instagram</a>\n"
       "</footer></body></html>\n";
  return p;
}

double cpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

double threadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  }
  return -1;
}

// Resets VmHWM to the present RSS; false on kernels without it.
bool resetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// ---- The fixture server, in a child process ---------------------------------

// Line protocol on a socket pair: the parent writes "stats" and gets
// "cpu_seconds max_open requests" back (and the counts start afresh), or
// closes its end to stop the server.
[[noreturn]] void serve(int sock, const TestCa& ca, int sites) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  ::signal(SIGPIPE, SIG_IGN);
  FixtureSite site;
  for (int i = 0; i < sites; ++i) {
    std::string page = homePage(i);
    for (char kind : {'s', 'd'}) {
      std::string name = siteName(kind, i);
      Response r = Response::html(page);
      if (kind == 'd') r.delayed(kSlowServer);
      site.host(name).certificate(ca.leaf({name})).route("/", r);
    }
  }
  for (int i = 0; i < kEndlessHosts; ++i) {
    std::string name = siteName('e', i);
    site.host(name).certificate(ca.leaf({name})).route("/", Response::html("<title>Endless</title>").endlessBody());
  }
  bool up = site.listen(kAddr, 80).has_value() && site.listenTls(kAddr, 443).has_value();
  std::string hello = up ? "ready\n" : "failed\n";
  if (::write(sock, hello.data(), hello.size()) < 0) ::_exit(1);
  std::string buf;
  char chunk[256];
  for (ssize_t n; (n = ::read(sock, chunk, sizeof chunk)) > 0;) {
    buf.append(chunk, static_cast<size_t>(n));
    for (size_t nl; (nl = buf.find('\n')) != std::string::npos; buf.erase(0, nl + 1)) {
      char line[128];
      std::snprintf(line, sizeof line, "%.6f %zu %zu\n", cpuSeconds(), site.maxOpen(), site.requests().size());
      site.clearRecords();
      if (::write(sock, line, std::strlen(line)) < 0) ::_exit(1);
    }
  }
  site.stop();
  ::_exit(0);
}

struct ServerStats {
  double cpu = 0;
  size_t maxOpen = 0;
  size_t requests = 0;
};

class Server {
 public:
  bool start(const TestCa& ca, int sites) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::close(fds[0]);
      serve(fds[1], ca, sites);
    }
    ::close(fds[1]);
    sock_ = fds[0];
    return readLine() == "ready";
  }
  ~Server() {
    if (sock_ >= 0) ::close(sock_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  // Since the last call.
  ServerStats stats() {
    ServerStats s;
    if (::write(sock_, "stats\n", 6) != 6) return s;
    double cpu = 0;
    std::istringstream(readLine()) >> cpu >> s.maxOpen >> s.requests;
    s.cpu = cpu - lastCpu_;
    lastCpu_ = cpu;
    return s;
  }

 private:
  std::string readLine() {
    std::string line;
    char c;
    while (::read(sock_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  pid_t pid_ = -1;
  int sock_ = -1;
  double lastCpu_ = 0;
};

// ---- Measurements -------------------------------------------------------------

struct Run {
  std::string name;
  size_t checks = 0;
  size_t ok = 0;
  std::string firstError;
  double wall = 0;
  double cpu = 0;  // this process
  ServerStats server;
  double p50 = 0, p99 = 0;  // ms per check as the caller sees it
};

// Every URL checked once, by kCallers threads taking the next one in turn,
// as a scan hands out its list.
Run checkAll(std::string name, bm::checker::Checker& checker, const std::vector<std::string>& urls, Server& server,
             size_t limit = SIZE_MAX) {
  Run run;
  run.name = std::move(name);
  server.stats();  // counts from here
  std::atomic<size_t> next{0};
  std::mutex mu;
  std::vector<double> ms;
  double cpu0 = cpuSeconds();
  auto start = Clock::now();
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t) {
    callers.emplace_back([&] {
      auto ctx = bm::Context::background();
      for (size_t i; (i = next.fetch_add(1)) < std::min(limit, urls.size());) {
        auto t0 = Clock::now();
        bm::checker::SiteFacts f = checker.Check(ctx, urls[i]);
        double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::lock_guard lock(mu);
        ms.push_back(took);
        if (f.ok && !f.title.empty()) {
          ++run.ok;
        } else if (run.firstError.empty()) {
          run.firstError = urls[i] + ": " + (f.error.empty() ? "no title" : f.error);
        }
      }
    });
  }
  for (auto& c : callers) c.join();
  run.wall = std::chrono::duration<double>(Clock::now() - start).count();
  run.cpu = cpuSeconds() - cpu0;
  run.server = server.stats();
  run.checks = ms.size();
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    run.p50 = ms[ms.size() / 2];
    run.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  }
  return run;
}

struct Endless {
  size_t checks = 0;
  size_t truncatedAtLimit = 0;
  std::string firstError;
  double seconds = 0;
  double meanMs = 0;
  long baseKiB = 0;
  long peakKiB = 0;        // VmHWM after, or the highest sample
  long firstHalfKiB = 0;   // highest sample in the first half of the run
  long secondHalfKiB = 0;  // and in the second
  double cpu = 0;  // this process
  ServerStats server;
};

// kEndlessHosts threads check a host whose body never ends, again and again
// for the given time, while RSS is sampled.
Endless endlessBodies(bm::checker::Checker& checker, int64_t maxBytes, double seconds, Server& server) {
  Endless e;
  e.seconds = seconds;
  server.stats();
  bool peakReset = resetPeak();
  e.baseKiB = statusKiB("VmRSS");
  double cpu0 = cpuSeconds();
  std::atomic<bool> done{false};
  std::mutex mu;
  double totalMs = 0;
  auto start = Clock::now();
  auto until = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::thread sampler([&] {
    while (!done.load()) {
      long kib = statusKiB("VmRSS");
      bool first = Clock::now() < start + (until - start) / 2;
      {
        std::lock_guard lock(mu);
        long& slot = first ? e.firstHalfKiB : e.secondHalfKiB;
        slot = std::max(slot, kib);
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < kEndlessHosts; ++t) {
    readers.emplace_back([&, t] {
      auto ctx = bm::Context::background();
      std::string url = "https://" + siteName('e', t) + "/";
      while (Clock::now() < until) {
        auto t0 = Clock::now();
        bm::checker::SiteFacts f = checker.Check(ctx, url);
        double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::lock_guard lock(mu);
        ++e.checks;
        totalMs += took;
        if (f.ok && f.truncated && f.bytes == maxBytes) {
          ++e.truncatedAtLimit;
        } else if (e.firstError.empty()) {
          e.firstError = f.error.empty() ? "read " + std::to_string(f.bytes) + " bytes" : f.error;
        }
      }
    });
  }
  for (auto& r : readers) r.join();
  done = true;
  sampler.join();
  e.cpu = cpuSeconds() - cpu0;
  e.server = server.stats();
  e.meanMs = e.checks ? totalMs / static_cast<double>(e.checks) : 0;
  e.peakKiB = std::max(e.firstHalfKiB, e.secondHalfKiB);
  if (peakReset) e.peakKiB = std::max(e.peakKiB, statusKiB("VmHWM"));
  return e;
}

// CPU milliseconds for one ParsePage of the page, on this thread alone.
double parseMs(const std::string& page) {
  size_t sink = 0;
  int reps = 0;
  double t0 = threadCpuSeconds();
  while (reps < 20 || threadCpuSeconds() - t0 < 0.3) {
    sink += bm::checker::ParsePage(page, kYear).title.size();
    ++reps;
  }
  double ms = (threadCpuSeconds() - t0) * 1000 / reps;
  if (sink == 0) std::fprintf(stderr, "checker_bench: the page has no title\n");
  return ms;
}

// CPU milliseconds to read a PEM bundle into a fresh trust store, as every
// verified connection does with the roots it is given.
double storeLoadMs(const std::string& path) {
  int reps = 0;
  double t0 = threadCpuSeconds();
  while (reps < 3 || threadCpuSeconds() - t0 < 0.3) {
    X509_STORE* store = X509_STORE_new();
    if (!store || X509_STORE_load_file(store, path.c_str()) != 1) {
      X509_STORE_free(store);
      return 0;
    }
    X509_STORE_free(store);
    ++reps;
  }
  return (threadCpuSeconds() - t0) * 1000 / reps;
}

// CPU milliseconds for a fresh client TLS context, which every https
// connection makes.
double sslContextMs() {
  int reps = 0;
  double t0 = threadCpuSeconds();
  while (reps < 20 || threadCpuSeconds() - t0 < 0.2) {
    SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
    ++reps;
  }
  return (threadCpuSeconds() - t0) * 1000 / reps;
}

}  // namespace

int main(int argc, char** argv) {
  int sites = 500;
  double endlessSeconds = 4;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--sites") sites = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--endless-seconds") endlessSeconds = std::max(0.5, std::atof(argv[i + 1]));
  }
  // First, while the process has one thread: the namespace, the authority
  // both sides share, and the server process.
  if (auto st = bm::testing::enterPrivateNetwork(); !st) {
    std::fprintf(stderr, "checker_bench: no private network: %s\n", st.error().message.c_str());
    return 1;
  }
  ::signal(SIGPIPE, SIG_IGN);
  TestCa ca;
  Server server;
  if (!server.start(ca, sites)) {
    std::fprintf(stderr, "checker_bench: the fixture server did not start\n");
    return 1;
  }

  auto resolver = std::make_shared<bm::checker::StaticResolver>();
  for (int i = 0; i < sites; ++i) {
    for (char kind : {'s', 'd'}) resolver->add(siteName(kind, i), {kAddr});
  }
  for (int i = 0; i < kEndlessHosts; ++i) resolver->add(siteName('e', i), {kAddr});
  bm::checker::CheckerOptions o;
  o.version = "bench";
  o.rootsPem = ca.pem();
  o.resolver = resolver;
  o.admitted = bm::checker::parseIp(kAddr);
  o.slots = kSlots;

  auto urls = [&](const char* scheme, char kind) {
    std::vector<std::string> out;
    for (int i = 0; i < sites; ++i) out.push_back(std::string(scheme) + "://" + siteName(kind, i) + "/");
    return out;
  };
  std::vector<Run> runs;
  {
    // First connections pay for library set-up that a long-running program
    // pays once; keep that out of the figures.
    bm::checker::CheckerOptions warm = o;
    warm.cacheFor = 0ms;
    bm::checker::Checker warmChecker(warm);
    for (const char* scheme : {"https", "http"}) checkAll("warm-up", warmChecker, urls(scheme, 's'), server, 16);
  }
  {
    bm::checker::Checker checker(o);
    runs.push_back(checkAll("https, instant server", checker, urls("https", 's'), server));
    runs.push_back(checkAll("http, instant server", checker, urls("http", 's'), server));
    runs.push_back(checkAll("https, 200 ms server", checker, urls("https", 'd'), server));
    runs.push_back(checkAll("http, 200 ms server", checker, urls("http", 'd'), server));
  }
  // The program trusts the system's roots, and every connection loads its
  // trust store afresh: the same checks with a store of the system's size.
  const std::string systemBundle = "/etc/ssl/certs/ca-certificates.crt";
  {
    std::ifstream bundle(systemBundle);
    std::stringstream roots;
    roots << bundle.rdbuf();
    if (!roots.str().empty()) {
      bm::checker::CheckerOptions big = o;
      big.rootsPem = roots.str() + "\n" + ca.pem();
      bm::checker::Checker checker(big);
      runs.push_back(checkAll("https, system-sized roots", checker, urls("https", 's'), server, kRootsChecks));
    }
  }
  double parse = parseMs(homePage(0));
  double storeLoad = storeLoadMs(systemBundle);
  double sslContext = sslContextMs();
  // What a check of an endless host keeps: its start, then the filler.
  std::string endlessPage = "<title>Endless</title>";
  endlessPage.resize(static_cast<size_t>(o.maxBytes), 'x');
  double parseEndless = parseMs(endlessPage);

  bm::checker::CheckerOptions endlessOpts = o;
  endlessOpts.cacheFor = 0ms;  // every check reads the endless body again
  bm::checker::Checker endlessChecker(endlessOpts);
  Endless e = endlessBodies(endlessChecker, endlessOpts.maxBytes, endlessSeconds, server);

  std::printf("checker_bench: %d distinct sites on %s, %zu-byte home page, %d caller threads, %d slots\n", sites,
              kAddr, homePage(0).size(), kCallers, kSlots);
  std::printf("  %-26s %6s %8s %9s %8s %7s %8s %8s %10s %10s %8s\n", "", "ok", "wall s", "checks/s", "bound",
              "ratio", "p50 ms", "p99 ms", "cpu ms/ck", "srv ms/ck", "srv open");
  for (const Run& r : runs) {
    double rate = r.wall > 0 ? static_cast<double>(r.checks) / r.wall : 0;
    bool slow = r.name.find("200 ms") != std::string::npos;
    double bound = slow ? kSlots / std::chrono::duration<double>(kSlowServer).count() : 0;
    char boundText[16] = "-", ratioText[16] = "-";
    if (bound > 0) {
      std::snprintf(boundText, sizeof boundText, "%.1f", bound);
      std::snprintf(ratioText, sizeof ratioText, "%.2f", rate / bound);
    }
    double n = r.checks ? static_cast<double>(r.checks) : 1;
    std::printf("  %-26s %6zu %8.2f %9.1f %8s %7s %8.1f %8.1f %10.3f %10.3f %8zu\n", r.name.c_str(), r.ok, r.wall,
                rate, boundText, ratioText, r.p50, r.p99, r.cpu * 1000 / n, r.server.cpu * 1000 / n,
                r.server.maxOpen);
    if (r.ok != r.checks) std::printf("    %zu of %zu failed, first: %s\n", r.checks - r.ok, r.checks, r.firstError.c_str());
  }
  std::printf("  bound: %d slots / 200 ms; srv open: most requests the server saw at once (limit %d)\n", kSlots, kSlots);
  std::printf("  ParsePage alone on the same page: %.3f ms; CPU budget per check %.1f ms + parsing = %.3f ms\n", parse,
              kCpuBudgetMs, kCpuBudgetMs + parse);
  for (const Run& r : runs) {
    double n = r.checks ? static_cast<double>(r.checks) : 1;
    std::printf("    %-26s checker CPU %.3f ms/check = %.2f of the budget\n", r.name.c_str(), r.cpu * 1000 / n,
                r.cpu * 1000 / n / (kCpuBudgetMs + parse));
  }
  if (storeLoad > 0) {
    std::printf("  loading %s into a trust store alone: %.3f ms CPU\n", systemBundle.c_str(), storeLoad);
  }
  std::printf("  a fresh client TLS context alone: %.3f ms CPU\n", sslContext);
  double limitMiB = static_cast<double>(kEndlessHosts * endlessOpts.maxBytes) / (1 << 20);
  double growthMiB = static_cast<double>(e.peakKiB - e.baseKiB) / 1024;
  double en = e.checks ? static_cast<double>(e.checks) : 1;
  std::printf("  %d endless bodies at once (https), %.1f s: %zu checks (%zu stopped at the %lld-byte limit), "
              "%.1f ms each,\n    checker CPU %.2f ms/check, server CPU %.2f ms/check\n",
              kEndlessHosts, e.seconds, e.checks, e.truncatedAtLimit, static_cast<long long>(endlessOpts.maxBytes),
              e.meanMs, e.cpu * 1000 / en, e.server.cpu * 1000 / en);
  std::printf("    ParsePage alone on that %lld-byte body: %.2f ms\n", static_cast<long long>(o.maxBytes), parseEndless);
  if (e.truncatedAtLimit != e.checks) std::printf("    first other outcome: %s\n", e.firstError.c_str());
  std::printf("    RSS before %.1f MiB, peak growth %.1f MiB = %.2f x the %d x %lld-byte body limit (%.0f MiB)\n",
              static_cast<double>(e.baseKiB) / 1024, growthMiB, growthMiB / limitMiB, kEndlessHosts,
              static_cast<long long>(endlessOpts.maxBytes), limitMiB);
  std::printf("    highest RSS in the first half %.1f MiB, in the second half %.1f MiB (%+.1f MiB); srv open %zu\n",
              static_cast<double>(e.firstHalfKiB) / 1024, static_cast<double>(e.secondHalfKiB) / 1024,
              static_cast<double>(e.secondHalfKiB - e.firstHalfKiB) / 1024, e.server.maxOpen);
  return 0;
}
