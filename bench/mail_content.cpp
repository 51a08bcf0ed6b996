// Mail content figures, each beside its peers in the same run:
//  - plain text from newsletter HTML, ours in-process beside lynx, w3m and
//    html2text, each peer run once over the whole set joined into one
//    document so its start-up is paid once (one process per mail is shown
//    too, but a reader pays start-up per message only in a pipeline, so it
//    is not the figure);
//  - opening stored messages (reading, header fields, bodies, snippet)
//    beside Python's email package doing the same extraction.
// Inputs are made here from a fixed seed and written to the data folder so
// every side reads the same bytes. Runs are interleaved and medians
// reported; the machine is shared, so times are CPU seconds of each side.
//
//   mail_content [--data DIR] [--peer mail_peer.py] [--python PATH]
//                [--reps N] [--parse-reps N] [--messages N] [--only html|parse] [--no-per-file]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mail/body.h"
#include "mail/header_of.h"
#include "mail/html_text.h"
#include "mail/reader.h"
#include "mail_corpus.h"

namespace {

namespace fs = std::filesystem;
using bm::bench::Rng;

// Fixed seed, so the HTML set is the same bytes on every run; the stored messages use the next
// seed up so the two sets draw different streams.
constexpr uint64_t kSeed = 20260414;
constexpr int kNewsletters = 200;
constexpr double kMinSample = 0.2;  // CPU seconds of our side per sample
// Bump when the message generator changes, so stored files are rewritten.
constexpr std::string_view kCorpusVersion = "messages v2";

// Where results go so the optimiser cannot drop the work.
volatile size_t gSink = 0;

struct Options {
  std::string data = "build/bench-data/mail", peer = "bench/mail_peer.py", python = "/usr/bin/python3", only;
  int reps = 5, parseReps = 3, messages = 10000;
  bool perFile = true;
};

// CPU time of the whole process, all threads included, not wall time, so other load on a shared
// machine does not count against our side.
double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Takes its argument by value so sorting leaves the caller's samples untouched; with an even count
// it returns the upper of the two middle values, e.g. {3, 1, 4, 2} sorts to {1, 2, 3, 4} and gives
// 3. An empty list gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Reads the whole file in binary mode, so CRLF line ends reach the parser unchanged.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- peer processes -------------------------------------------------------

struct ChildTime {
  double cpu = 0;  // user + system seconds of the child
  double wall = 0;
  bool ok = false;
};

// Runs argv with standard output to outPath and standard error dropped.
ChildTime runChild(const std::vector<std::string>& argv, const std::string& outPath) {
  // execvp wants a null-terminated array of char pointers; the strings stay owned by the caller's
  // vector, which outlives the call.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The clock starts before fork, so wall time includes fork and exec as well as the peer's own
  // start-up.
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = ::open("/dev/null", O_RDWR);
    // Only _exit is used in the child, so it neither flushes stdio buffers copied from the parent
    // nor runs its exit handlers; exit codes 126 and 127 both leave ok false.
    if (out < 0 || null < 0) ::_exit(126);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(null, 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ChildTime t;
  // A failed fork returns zero times with ok false.
  if (pid < 0) return t;
  int status = 0;
  rusage ru{};
  // wait4 reports the resource use of this child alone, so CPU from other peers or from our own
  // work is not mixed in.
  if (::wait4(pid, &status, 0, &ru) != pid) return t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.cpu = seconds(ru.ru_utime) + seconds(ru.ru_stime);
  // A run counts only if the peer exited normally with status 0; a signal or any other code marks
  // it failed.
  t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return t;
}

struct Peer {
  std::string name;
  std::vector<std::string> command;  // the HTML file is appended
};

// The order here fixes the row order: htmlFigure puts peer i in row 2 + i.
const std::vector<Peer> kPeers = {
    {"lynx", {"lynx", "-dump", "-force_html", "-nolist"}},
    {"w3m", {"w3m", "-dump", "-T", "text/html"}},
    {"html2text", {"html2text"}},
};

ChildTime runPeer(const Peer& p, const std::string& html, const std::string& outPath) {
  auto argv = p.command;
  argv.push_back(html);
  return runChild(argv, outPath);
}

// ---- HTML to text ---------------------------------------------------------

struct HtmlSet {
  std::vector<std::string> paths, bodies;
  std::string joinedPath, joined;
};

// Bodies are generated in a fixed order, 200 newsletters of 3000 to 6800 bytes and then the large
// ones, so a mail's index and file name stay the same across runs. The files are rewritten on
// every call.
HtmlSet writeHtmlSet(const fs::path& dir) {
  Rng rng(kSeed);
  HtmlSet set;
  for (int i = 0; i < kNewsletters; ++i) {
    set.bodies.push_back(bm::bench::newsletterHtml(rng, static_cast<size_t>(bm::bench::between(rng, 3000, 6800))));
  }
  for (auto& large : bm::bench::largeNewsletters(rng)) set.bodies.push_back(std::move(large));
  fs::create_directories(dir);
  for (size_t i = 0; i < set.bodies.size(); ++i) {
    char name[32];
    // Three-digit zero padding gives mail000.html, mail001.html and so on.
    std::snprintf(name, sizeof name, "mail%03zu.html", i);
    set.paths.push_back((dir / name).string());
    std::ofstream(set.paths.back(), std::ios::binary) << set.bodies[i];
    // Bodies are joined with no separator, so each peer converts exactly the bytes ours converts
    // in the joined row.
    set.joined += set.bodies[i];
  }
  set.joinedPath = (dir / "joined.html").string();
  std::ofstream(set.joinedPath, std::ios::binary) << set.joined;
  return set;
}

// One sample of ours: passes over the set until it has taken kMinSample,
// in CPU seconds per pass.
double oursOverSet(const std::vector<std::string>& docs, size_t* sink) {
  // The do-while makes at least one pass even when a single pass exceeds kMinSample. Example:
  // passes of 0.07 s stop after three at 0.21 s, which gives 0.07 s per pass.
  int passes = 0;
  const double start = cpuSeconds();
  do {
    for (const auto& d : docs) *sink += bm::mail::htmlToText(d).size();
    ++passes;
  } while (cpuSeconds() - start < kMinSample);
  return (cpuSeconds() - start) / passes;
}

struct Row {
  std::string side;
  std::vector<double> cpu;
  bool ours = false;
  bool failed = false;
  size_t outBytes = 0;
};

// MB/s is input bytes over median CPU; the ratio is a peer's median over ours, e.g. 0.45 s against
// 0.09 s prints "5.0x". Our own rows print "-".
void printHtmlRows(const std::vector<Row>& rows, double bytes, double ours) {
  std::printf("  %-34s %9s %9s %10s %9s\n", "side", "CPU s", "MB/s", "text KiB", "ours is");
  for (const auto& r : rows) {
    if (r.failed) {
      std::printf("  %-34s %9s\n", r.side.c_str(), "failed");
      continue;
    }
    double s = median(r.cpu);
    char ratio[32] = "-";
    if (!r.ours) std::snprintf(ratio, sizeof ratio, "%.1fx", s / ours);
    std::printf("  %-34s %9.4f %9.1f %10zu %9s\n", r.side.c_str(), s, bytes / s / 1e6, r.outBytes / 1024, ratio);
  }
}

// One process per mail, once; start-up dominates, so it is shown, not counted.
void perFileFigures(const HtmlSet& set, const fs::path& out, double bytes) {
  // Every mail's output goes to the same file, truncated by each run; one failed mail marks the
  // whole peer failed, and MB/s uses the summed CPU.
  std::printf("  one process per mail, one run (not counted):");
  for (const auto& p : kPeers) {
    double cpu = 0, wall = 0;
    bool ok = true;
    for (const auto& path : set.paths) {
      auto t = runPeer(p, path, (out / "per-file.txt").string());
      cpu += t.cpu;
      wall += t.wall;
      ok = ok && t.ok;
    }
    if (ok) std::printf(" %s %.2f s CPU, %.2f s wall (%.1f MB/s);", p.name.c_str(), cpu, wall, bytes / cpu / 1e6);
    else std::printf(" %s failed;", p.name.c_str());
  }
  std::printf("\n");
}

void htmlFigure(const Options& o) {
  const fs::path dir = fs::path(o.data) / "html", out = fs::path(o.data) / "out";
  HtmlSet set = writeHtmlSet(dir);
  fs::create_directories(out);
  const double bytes = static_cast<double>(set.joined.size());
  // Rows 0 and 1 are ours and the peers follow from row 2 in kPeers order; the indexing below
  // depends on this layout.
  std::vector<Row> rows = {{"ours, each mail (in-process)", {}, true}, {"ours, joined document", {}, true}};
  for (const auto& p : kPeers) rows.push_back({p.name + ", joined document", {}});
  size_t sink = 0;
  // The joined document is wrapped in a one-element list so oursOverSet can time it like the set.
  const std::vector<std::string> joined = {set.joined};
  // Each repetition runs every side in turn, so a change in machine load falls on all of them and
  // not on one side's samples.
  for (int rep = 0; rep < o.reps; ++rep) {
    rows[0].cpu.push_back(oursOverSet(set.bodies, &sink));
    rows[1].cpu.push_back(oursOverSet(joined, &sink));
    for (size_t i = 0; i < kPeers.size(); ++i) {
      std::string outPath = (out / (kPeers[i].name + ".txt")).string();
      auto t = runPeer(kPeers[i], set.joinedPath, outPath);
      // A failure in any repetition marks the row failed for good, and printHtmlRows then shows
      // "failed".
      rows[2 + i].failed = rows[2 + i].failed || !t.ok;
      rows[2 + i].cpu.push_back(t.cpu);
      // Output size is taken from the last repetition's file.
      rows[2 + i].outBytes = static_cast<size_t>(fs::file_size(outPath));
    }
  }
  // Our text sizes are measured after the timed runs, so this extra conversion is not counted.
  for (const auto& b : set.bodies) rows[0].outBytes += bm::mail::htmlToText(b).size();
  rows[1].outBytes = bm::mail::htmlToText(set.joined).size();

  std::printf("mail_content: plain text from HTML, %zu mails (%d newsletters + %zu of about 1 MB), %.2f MB; "
              "CPU seconds, median of %d interleaved runs\n",
              set.bodies.size(), kNewsletters, set.bodies.size() - kNewsletters, bytes / 1e6, o.reps);
  const double ours = median(rows[0].cpu);
  printHtmlRows(rows, bytes, ours);
  double fastest = 0;
  std::string fastestName = "none";
  // fastest == 0 means no peer has been seen yet; if every peer failed it stays 0, the ratio below
  // is 0 and the target reads MISSED.
  for (size_t i = 2; i < rows.size(); ++i) {
    if (!rows[i].failed && (fastest == 0 || median(rows[i].cpu) < fastest)) {
      fastest = median(rows[i].cpu);
      fastestName = kPeers[i - 2].name;
    }
  }
  if (o.perFile) perFileFigures(set, out, bytes);
  // ratio is how many times our per-mail CPU fits into the fastest peer's joined-document CPU,
  // e.g. 0.30 s against 0.06 s gives 5.0x.
  const double rate = bytes / ours / 1e6, ratio = fastest / ours;
  std::printf("  ours %.1f MB/s (target >= 30): %s; %.1fx the fastest peer, %s (target >= 3x): %s\n", rate,
              rate >= 30 ? "met" : "MISSED", ratio, fastestName.c_str(), ratio >= 3 ? "met" : "MISSED");
  // Folding the sink into a volatile keeps every conversion result in use.
  gSink = gSink + sink;
}

// ---- opening stored messages ------------------------------------------------

void writeMessages(const fs::path& dir, int n) {
  // The stamp holds the corpus version and the count, so changing either, e.g. --messages 500
  // after 10000, wipes the folder and regenerates; an unchanged stamp skips generation entirely.
  const std::string stamp = std::string(kCorpusVersion) + " " + std::to_string(n) + "\n";
  if (fs::exists(dir / "stamp") && readFile(dir / "stamp") == stamp) return;
  // The folder is removed first so files left by a larger earlier count do not remain beside the
  // new ones.
  fs::remove_all(dir);
  fs::create_directories(dir);
  Rng rng(kSeed + 1);
  for (int i = 0; i < n; ++i) {
    char name[32];
    // Five-digit padding makes name order match generation order for counts up to 100000, which
    // the sort in readMessages relies on.
    std::snprintf(name, sizeof name, "%05d.eml", i);
    std::ofstream(dir / name, std::ios::binary) << bm::bench::storedMessage(rng, i);
  }
  std::ofstream(dir / "stamp", std::ios::binary) << stamp;
}

std::vector<std::string> readMessages(const fs::path& dir) {
  std::vector<fs::path> paths;
  // directory_iterator gives no set order and the folder also holds the stamp, so only .eml files
  // are taken and then sorted.
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".eml") paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> raws;
  for (const auto& p : paths) raws.push_back(readFile(p));
  return raws;
}

struct Totals {
  int html = 0, text = 0, parts = 0, failed = 0;
  int64_t partBytes = 0;
  size_t sink = 0;
};

// What opening a message costs the program: the list header with its
// snippet, then the body with inline images embedded.
Totals openAll(const std::vector<std::string>& raws) {
  // uid counts parsed messages only, starting at 1, so an unreadable message does not use up a
  // number.
  Totals t;
  uint32_t uid = 0;
  for (const auto& raw : raws) {
    auto parsed = bm::mail::parseMessage(raw);
    if (!parsed) {
      ++t.failed;
      continue;
    }
    bm::mail::Header h = bm::mail::headerOf(parsed->header, 0);
    h.snippet = bm::mail::snippetOf(parsed->text, parsed->html);
    bm::mail::Body b = bm::mail::body(*parsed, "inbox", ++uid);
    t.html += !parsed->html.empty();
    t.text += !parsed->text.empty();
    t.parts += static_cast<int>(parsed->parts.size());
    for (const auto& p : parsed->parts) t.partBytes += p.info.size;
    // Summing sizes from the snippet, header and body keeps all that work observable.
    t.sink += h.snippet.size() + h.subject.size() + b.html.size() + b.text.size() + b.attachments.size();
  }
  return t;
}

struct PeerRun {
  int messages = 0, html = 0, text = 0, parts = 0, failed = 0;
  double cpu = 0;
  int64_t partBytes = 0;
};

std::optional<PeerRun> runPythonPeer(const Options& o, const fs::path& dir) {
  // Each argument is wrapped in single quotes because popen runs the line through the shell;
  // spaces in paths stay inside one argument.
  std::string cmd = "'" + o.python + "' '" + o.peer + "' '" + dir.string() + "'";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return std::nullopt;
  PeerRun r;
  long long bytes = 0;
  // The peer must print seven fields in this order: messages, CPU seconds, HTML, text, parts,
  // decoded part bytes, failures. The CPU figure is the peer's own.
  int got = std::fscanf(pipe, "%d %lf %d %d %d %lld %d", &r.messages, &r.cpu, &r.html, &r.text, &r.parts, &bytes,
                        &r.failed);
  // A nonzero exit or fewer than seven parsed fields discards the whole run.
  if (::pclose(pipe) != 0 || got != 7) return std::nullopt;
  r.partBytes = bytes;
  return r;
}

void parseFigure(const Options& o) {
  const fs::path dir = fs::path(o.data) / "messages";
  writeMessages(dir, o.messages);
  const auto raws = readMessages(dir);
  double bytes = 0;
  for (const auto& r : raws) bytes += static_cast<double>(r.size());
  std::vector<double> ours, theirs;
  Totals t;
  std::optional<PeerRun> peer;
  // Ours and the peer alternate each repetition. t keeps the last repetition's totals, which are
  // the same every time for the same input; failed peer runs add no sample, so the peer's median
  // can rest on fewer runs.
  for (int rep = 0; rep < o.parseReps; ++rep) {
    const double start = cpuSeconds();
    t = openAll(raws);
    ours.push_back(cpuSeconds() - start);
    if (auto p = runPythonPeer(o, dir)) {
      theirs.push_back(p->cpu);
      peer = p;
    }
  }
  // Rates come from the medians, e.g. 10000 messages in 0.5 s gives 20000 messages/s.
  const double n = static_cast<double>(raws.size()), us = median(ours);
  std::printf("mail_content: opening %zu stored messages, %.1f MB, beside Python's email package (policy.default); "
              "CPU seconds, median of %d interleaved runs\n",
              raws.size(), bytes / 1e6, o.parseReps);
  std::printf("  %-34s %9s %12s %9s\n", "side", "CPU s", "messages/s", "MB/s");
  std::printf("  %-34s %9.3f %12.0f %9.1f\n", "ours (read, header, body, snippet)", us, n / us, bytes / us / 1e6);
  if (!peer) {
    std::printf("  %-34s %9s\n  target >= 5x: no peer figure\n", "python email", "failed");
    return;
  }
  const double py = median(theirs);
  std::printf("  %-34s %9.3f %12.0f %9.1f\n", "python email", py, n / py, bytes / py / 1e6);
  std::printf("  found: ours %d HTML, %d text, %d other parts (%.1f MB decoded), %d unreadable; "
              "python %d HTML, %d text, %d other parts (%.1f MB decoded), %d raised\n",
              t.html, t.text, t.parts, static_cast<double>(t.partBytes) / 1e6, t.failed, peer->html, peer->text,
              peer->parts, static_cast<double>(peer->partBytes) / 1e6, peer->failed);
  std::printf("  ours %.1fx faster than Python's email (target >= 5x): %s\n", py / us, py / us >= 5 ? "met" : "MISSED");
  gSink = gSink + t.sink;
}

bool parseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // This is the only option without a value; every other option consumes the next argument, and
    // a missing one makes parsing fail.
    if (a == "--no-per-file") {
      o->perFile = false;
      continue;
    }
    if (i + 1 >= argc) return false;
    std::string v = argv[++i];
    if (a == "--data") o->data = v;
    else if (a == "--peer") o->peer = v;
    else if (a == "--python") o->python = v;
    else if (a == "--only") o->only = v;
    else if (a == "--reps") o->reps = std::max(1, std::atoi(v.c_str()));
    else if (a == "--parse-reps") o->parseReps = std::max(1, std::atoi(v.c_str()));
    else if (a == "--messages") o->messages = std::max(1, std::atoi(v.c_str()));
    else return false;
  }
  // The --only value is checked once all arguments are read; anything but empty, html or parse is
  // a usage error.
  return o->only.empty() || o->only == "html" || o->only == "parse";
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parseArgs(argc, argv, &o)) {
    std::fprintf(stderr,
                 "usage: mail_content [--data DIR] [--peer mail_peer.py] [--python PATH] [--reps N] "
                 "[--parse-reps N] [--messages N] [--only html|parse] [--no-per-file]\n");
    return 2;
  }
  // An empty --only runs both figures, HTML first; html skips the parse figure and parse skips the
  // HTML one.
  if (o.only != "parse") htmlFigure(o);
  if (o.only != "html") parseFigure(o);
  return 0;
}
