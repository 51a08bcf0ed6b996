// The message list figures, against Dovecot in a private network with an
// INBOX of 10,000 newsletter-like messages:
//  - first sync: List("inbox", 200) on a connected engine with an empty
//    cache, beside the floor (the same commands over the same stream and
//    TLS, read to the tagged answer and no further) and beside Python's
//    imaplib and email package doing the same listing (and fetching alone);
//  - reopening the cached list: List again on the live connection, and from
//    a new Engine over the same mail folder (account read, password
//    unsealed, dialled, signed in), each beside the raw commands; Dovecot's
//    command log and its logout line show that no body was fetched; the
//    dial, TLS and sign-in alone are timed beside them, since they are most
//    of a cold reopening.
// Runs are interleaved (the order turning each run) and medians reported.
// The machine is shared, so the ratios, taken run by run, and the CPU at
// both ends (ours and Dovecot's) are the figures that survive its load.
//
//   mail_list [--messages N] [--runs N] [--peer mail_list_peer.py] [--python PATH]

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "mail/engine/config.h"
#include "mail/engine/connection.h"
#include "mail/engine/engine.h"
#include "mail/imap/number_set.h"
#include "lab_measure.h"
#include "mail_list_floor.h"
#include "mail_list_inbox.h"
#include "net/transfer.h"
#include "testing/mail_lab.h"
#include "testing/netns.h"
#include "testing/test_certs.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using bm::mail::Engine;
using bm::testing::MailLab;
using namespace bm::bench;

constexpr int64_t kWindow = 200;  // the largest window a listing takes
constexpr uint64_t kSeed = 20260415;
constexpr double kFloorTarget = 1.5;   // engine at most this times the floor
constexpr double kPeerTarget = 3.0;    // the peer at least this times the engine
constexpr double kReopenTargetMs = 150;
constexpr auto kTimeout = std::chrono::seconds(20);

struct Options {
  int messages = 10000, runs = 9;
  std::string peer = "bench/mail_list_peer.py", python = "/usr/bin/python3";
};

struct Samples {
  std::vector<double> ms, cpuMs, serverMs;
  void add(Sample s) {
    ms.push_back(s.ms);
    cpuMs.push_back(s.cpuMs);
  }
};

// ---- the Python peer, one process for the whole run ---------------------------

class PythonPeer {
 public:
  bool start(const Options& o, const bm::Json& settings) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> argv = {const_cast<char*>(o.python.c_str()), const_cast<char*>(o.peer.c_str()), nullptr};
    int rc = posix_spawn(&pid_, o.python.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
    if (rc != 0 || !to_ || !from_) return false;
    // The password goes through the pipe, never into an argument list.
    std::fputs((bm::dumpJson(settings) + "\n").c_str(), to_);
    return std::fflush(to_) == 0;
  }

  // "sync" or "bare": the peer's own wall and CPU time of the listing.
  std::optional<Sample> ask(const char* word, int* bodies) {
    std::fprintf(to_, "%s\n", word);
    std::fflush(to_);
    char line[512];
    if (!std::fgets(line, sizeof line, from_)) return std::nullopt;
    Sample s;
    if (std::sscanf(line, "%lf %lf %d", &s.ms, &s.cpuMs, bodies) != 3) {
      std::fprintf(stderr, "mail_list: peer: %s", line);
      return std::nullopt;
    }
    return s;
  }

  // Before the lab stops: the peer logs out.
  void stop() {
    if (to_) {
      std::fputs("quit\n", to_);
      std::fclose(to_);
    }
    if (from_) std::fclose(from_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    to_ = from_ = nullptr;
    pid_ = -1;
  }
  ~PythonPeer() { stop(); }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

// ---- what Dovecot saw ---------------------------------------------------------

// What one engine session did, from Dovecot's log between two marks: its
// commands, whether it signed in, and the body count of its logout line.
struct Session {
  std::vector<std::string> commands;
  bool signedIn = false;
  std::string logout;  // from "in=" on
  bool noBodies() const { return logout.find("body_count=0 ") != std::string::npos; }
};

Session sessionSince(const MailLab& lab, MailLab::Mark m) {
  Session s;
  // Dovecot writes its log in its own time: wait for the logout line.
  for (int i = 0; i < 250 && s.logout.empty(); ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const auto& line : lab.logSince(m)) {
      if (line.find("imap-login: Info: Login: ") != std::string::npos) s.signedIn = true;
      if (line.find("body_count=") != std::string::npos) s.logout = line.substr(line.find("in="));
    }
  }
  s.commands = lab.commandsSince(m);
  return s;
}

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : " | ") + s;
  return out;
}

// ---- the sides ----------------------------------------------------------------

struct Bench {
  Options o;
  bm::testing::TestCa ca;
  std::unique_ptr<MailLab> lab;
  std::shared_ptr<X509_STORE> roots;
  std::string work;  // everything of this run: keys, mail folder, peer cache
  std::string dir;   // the engine's mail folder
  bm::mail::Config config;
  std::unique_ptr<Engine> engine;  // connected once, kept for every first sync
  std::unique_ptr<bm::bench::RawImap> floor;
  PythonPeer peer;
  // The commands every side sends, learnt from the engine's first listing.
  std::string select = "SELECT \"INBOX\"", window, bodies;
  std::vector<std::string> failures;

  bm::mail::EngineOptions engineOptions() const {
    bm::mail::EngineOptions e;
    e.dir = dir;
    e.timeout = kTimeout;
    e.roots = roots;
    return e;
  }

  bm::net::DialOptions dialOptions() const {
    bm::net::DialOptions d;
    d.host = "127.0.0.1";
    d.port = lab->ports().imaps;
    d.tls = true;
    d.timeout = kTimeout;
    d.roots = roots;
    return d;
  }

  void fail(std::string what) {
    if (failures.size() < 10) failures.push_back(std::move(what));
  }

  // A listing as the interface needs it: the window, every header read.
  bool listedWhole(const bm::Result<bm::mail::ListResult>& r, const char* side) {
    if (!r) {
      fail(std::string(side) + ": " + r.error().text());
      return false;
    }
    bool whole = r->messages.size() == static_cast<size_t>(std::min<int64_t>(kWindow, o.messages));
    for (const auto& h : r->messages) whole = whole && !h.snippet.empty() && h.subject != "(unreadable message)";
    if (!whole) fail(std::string(side) + ": " + std::to_string(r->messages.size()) + " messages, not all read");
    return whole;
  }

  std::optional<Sample> engineFirst() {
    std::error_code ec;
    fs::remove_all(fs::path(dir) / "cache", ec);
    bm::Result<bm::mail::ListResult> r;
    auto s = timed([&] { return static_cast<bool>(r = engine->List("inbox", kWindow)); });
    if (!listedWhole(r, "engine, first sync")) return std::nullopt;
    if (window.empty()) learnCommands(*r);
    return s;
  }

  void learnCommands(const bm::mail::ListResult& r) {
    uint32_t first = r.total > kWindow ? static_cast<uint32_t>(r.total - kWindow + 1) : 1;
    window = "FETCH " + std::to_string(first) + ":" + std::to_string(r.total) + " (UID FLAGS RFC822.SIZE INTERNALDATE)";
    std::vector<uint32_t> uids;
    for (const auto& h : r.messages) uids.push_back(h.uid);
    bodies = "UID FETCH " + bm::mail::imap::NumberSet::of(uids).text() + " (UID BODY.PEEK[])";
  }

  // A new engine over the same folder lists the cached window (cold), then
  // lists it again on its live connection; its logout closes the session
  // whose log says what was fetched.
  bool engineReopen(Samples& cold, Samples& live, Session* seen) {
    auto mark = lab->mark();
    std::unique_ptr<Engine> fresh;
    bm::Result<bm::mail::ListResult> r;
    auto c = timed([&] {
      fresh = std::make_unique<Engine>(engineOptions());
      return static_cast<bool>(r = fresh->List("inbox", kWindow));
    });
    bool ok = c && listedWhole(r, "engine, reopening from a new engine");
    double server = labCpuMs(peer.pid());
    auto l = timed([&] { return static_cast<bool>(r = fresh->List("inbox", kWindow)); });
    server = labCpuMs(peer.pid()) - server;
    ok = ok && l && listedWhole(r, "engine, reopening on the live connection");
    fresh.reset();  // LOGOUT
    *seen = sessionSince(*lab, mark);
    if (!ok) return false;
    cold.add(*c);
    live.add(*l);
    live.serverMs.push_back(server);
    return true;
  }

  bool raw(bm::bench::RawImap& conn, const std::string& command) {
    auto r = conn.run(command);
    if (!r) fail("floor: " + command + ": " + r.error().message);
    return r.has_value();
  }

  std::optional<Sample> floorFirst() {
    return timed([&] { return raw(*floor, select) && raw(*floor, window) && raw(*floor, bodies); });
  }

  std::optional<Sample> floorLive() {
    return timed([&] { return raw(*floor, select) && raw(*floor, window); });
  }

  std::optional<Sample> floorCold() {
    std::unique_ptr<bm::bench::RawImap> conn;
    auto s = timed([&] {
      auto opened = bm::bench::RawImap::open(dialOptions(), lab->user(), lab->password());
      if (!opened) {
        fail("floor: dial and sign in: " + opened.error().message);
        return false;
      }
      conn = std::move(*opened);
      return raw(*conn, select) && raw(*conn, window);
    });
    if (conn) conn->logout();
    return s;
  }

  // The engine's own dial, TLS and sign-in, without the account files.
  std::optional<Sample> engineDial() {
    bm::mail::DialSettings d{kTimeout, roots, nullptr};
    auto normal = bm::mail::normalizeConfig(config);
    std::unique_ptr<bm::mail::ImapConn> conn;
    auto s = timed([&] {
      auto c = bm::mail::dialIMAP(lab->password(), *normal, d);
      if (c) conn = std::move(*c);
      else fail("engine dial: " + c.error().text());
      return static_cast<bool>(c);
    });
    if (conn) bm::mail::logout(*conn);
    return s;
  }

  std::optional<Sample> floorDial() {
    std::unique_ptr<bm::bench::RawImap> conn;
    auto s = timed([&] {
      auto opened = bm::bench::RawImap::open(dialOptions(), lab->user(), lab->password());
      if (opened) conn = std::move(*opened);
      return static_cast<bool>(opened);
    });
    if (conn) conn->logout();
    return s;
  }

  std::optional<Sample> peerAsk(const char* word) {
    int got = 0;
    auto s = peer.ask(word, &got);
    if (s && got != std::min<int>(static_cast<int>(kWindow), o.messages)) {
      fail(std::string("peer ") + word + ": " + std::to_string(got) + " messages");
      return std::nullopt;
    }
    if (!s) fail(std::string("peer ") + word + " failed");
    return s;
  }
};

// ---- setting up ---------------------------------------------------------------

bool parseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return false;
    std::string v = argv[++i];
    if (a == "--messages") o->messages = std::max(1, std::atoi(v.c_str()));
    else if (a == "--runs") o->runs = std::max(1, std::atoi(v.c_str()));
    else if (a == "--peer") o->peer = v;
    else if (a == "--python") o->python = v;
    else return false;
  }
  return true;
}

std::string makeTemp(const char* pattern) {
  std::string t = pattern;
  return ::mkdtemp(t.data()) ? t : "";
}

// Lab up, INBOX filled and warmed with one SELECT, every side connected.
bool setUp(Bench& b) {
  auto started = MailLab::start(bm::testing::MailVariant::SpecialUse, b.ca);
  if (!started) {
    std::fprintf(stderr, "mail_list: %s\n", started.error().message.c_str());
    return false;
  }
  b.lab = std::move(*started);
  b.roots = bm::net::loadRoots(b.ca.pem());
  // doveadm makes the Maildir as the server wants it; then we fill it.
  auto made = b.lab->doveadm({"mailbox", "status", "-u", b.lab->user(), "messages", "INBOX"});
  if (made.exitCode != 0) {
    std::fprintf(stderr, "mail_list: doveadm: %s\n", made.output.c_str());
    return false;
  }
  auto filled = bm::bench::fillMaildir(b.lab->maildir(), b.o.messages, kSeed);
  if (!filled) {
    std::fprintf(stderr, "mail_list: filling the Maildir: %s\n", filled.error().message.c_str());
    return false;
  }
  auto floor = bm::bench::RawImap::open(b.dialOptions(), b.lab->user(), b.lab->password());
  if (!floor) {
    std::fprintf(stderr, "mail_list: the floor's connection: %s\n", floor.error().message.c_str());
    return false;
  }
  b.floor = std::move(*floor);
  auto warm = timed([&] { return b.raw(*b.floor, b.select); });
  std::printf("mail_list: INBOX filled with %d messages, %.2f MB (%.0f bytes each), in %.1f s; "
              "Dovecot warmed with one SELECT in %.2f s\n",
              filled->messages, static_cast<double>(filled->bytes) / 1e6,
              static_cast<double>(filled->bytes) / filled->messages, filled->seconds, warm ? warm->ms / 1000 : -1);
  if (!warm) return false;

  b.config.email = b.lab->user();
  b.config.name = "Lab Owner";
  b.config.imap = {"127.0.0.1", b.lab->ports().imaps, "tls"};
  b.config.smtp = {"127.0.0.1", b.lab->ports().smtpTls, "tls"};
  b.engine = std::make_unique<Engine>(b.engineOptions());
  if (auto c = b.engine->Connect(b.config, b.lab->password()); !c) {
    std::fprintf(stderr, "mail_list: Connect: %s\n", c.error().text().c_str());
    return false;
  }
  std::ofstream(b.work + "/ca.pem") << b.ca.pem();
  bm::Json settings = {{"host", "127.0.0.1"},       {"port", b.lab->ports().imaps},
                       {"ca", b.work + "/ca.pem"},  {"user", b.lab->user()},
                       {"password", b.lab->password()}, {"cache", b.work + "/peer/inbox"},
                       {"limit", kWindow}};
  if (!b.peer.start(b.o, settings)) {
    std::fprintf(stderr, "mail_list: the Python peer did not start\n");
    return false;
  }
  return true;
}

// ---- the runs -----------------------------------------------------------------

struct Figures {
  Samples engineFirst, floorFirst, peerSync, peerBare, engineLive, floorLive, engineCold, floorCold, engineDial,
      floorDial;
  std::vector<double> floorRatio, peerRatio, bareRatio;  // run by run
  int sessions = 0, clean = 0;
  Session firstSession;
  std::vector<std::string> expected;  // the commands of a clean reopening session
};

// Dovecot logs in its own time: the commands since the mark once `want`
// of them are there.
std::vector<std::string> commandsAfter(const MailLab& lab, MailLab::Mark m, size_t want) {
  std::vector<std::string> got;
  for (int i = 0; i < 150 && got.size() < want; ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    got = lab.commandsSince(m);
  }
  return got;
}

std::optional<bm::Json> readJson(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return bm::parseJson(std::string((std::istreambuf_iterator<char>(in)), {}));
}

// The peer does the same work only if it makes the same records: its index
// and body files against the engine's, read as JSON (the sync time aside).
std::string sameRecords(const Bench& b) {
  const fs::path ours = fs::path(b.dir) / "cache" / bm::mail::accountKey(*bm::mail::normalizeConfig(b.config)) / "inbox";
  const fs::path theirs = fs::path(b.work) / "peer" / "inbox";
  auto a = readJson(ours / "index.json"), p = readJson(theirs / "index.json");
  if (!a || !p || !a->contains("messages") || !p->contains("messages")) return "no index to compare";
  (*a)["synced"] = (*p)["synced"] = 0;
  int headers = 0, bodies = 0, same = 0;
  for (const auto& [uid, h] : (*a)["messages"].items()) {
    ++headers;
    same += readJson(ours / (uid + ".json")) == readJson(theirs / (uid + ".json"));
    ++bodies;
  }
  return std::string(*a == *p ? "the same index" : "A DIFFERENT INDEX") + " (" + std::to_string(headers) +
         " headers), " + std::to_string(same) + " of " + std::to_string(bodies) + " body files the same";
}

// One untimed round: first connections and imports out of the figures, the
// engine's cache filled, and the first-sync commands of each side shown.
bool warmUp(Bench& b) {
  auto m = b.lab->mark();
  if (!b.engineFirst()) return false;
  auto engine = commandsAfter(*b.lab, m, 3);
  m = b.lab->mark();
  if (!b.floorFirst()) return false;
  auto floor = commandsAfter(*b.lab, m, 3);
  m = b.lab->mark();
  if (!b.peerAsk("sync") || !b.peerAsk("bare")) return false;
  auto peer = commandsAfter(*b.lab, m, 6);
  std::printf("  first sync as Dovecot logged it:\n    engine: %s\n    floor:  %s\n    peer:   %s\n",
              joined(engine).c_str(), joined(floor).c_str(), joined(peer).c_str());
  bool same = engine == floor && peer.size() == 6 && std::vector(peer.begin(), peer.begin() + 3) == engine &&
              std::vector(peer.begin() + 3, peer.end()) == engine;
  std::printf("    %s\n", same ? "the same three commands on every side (the peer's twice: listing, then fetching alone)"
                              : "THE SIDES SENT DIFFERENT COMMANDS");
  std::printf("  the peer's cache against the engine's: %s\n", sameRecords(b).c_str());
  return same;
}

void recordSession(Figures& f, Session s) {
  ++f.sessions;
  bool clean = s.signedIn && s.noBodies() && s.commands == f.expected;
  f.clean += clean;
  if (f.sessions == 1 || !clean) f.firstSession = std::move(s);
}

void ratio(std::vector<double>& into, const std::optional<Sample>& num, const std::optional<Sample>& den) {
  if (num && den && den->ms > 0) into.push_back(num->ms / den->ms);
}

// One run of every side; the order turns by one each run so that no side
// always follows the same one.
void oneRun(Bench& b, Figures& f, int run) {
  std::optional<Sample> engine, floor, sync, bare;
  auto keep = [](Samples& into, const std::optional<Sample>& s) {
    if (s) into.add(*s);
  };
  // Steps on a connection that stays open: its server processes stay
  // alive, so their CPU can be read before and after.
  auto withServer = [&](Samples& into, const std::function<std::optional<Sample>()>& step) {
    double before = labCpuMs(b.peer.pid());
    auto s = step();
    into.serverMs.push_back(labCpuMs(b.peer.pid()) - before);
    if (s) into.add(*s);
    return s;
  };
  std::vector<std::function<void()>> steps = {
      [&] { engine = withServer(f.engineFirst, [&] { return b.engineFirst(); }); },
      [&] { floor = withServer(f.floorFirst, [&] { return b.floorFirst(); }); },
      [&] { sync = withServer(f.peerSync, [&] { return b.peerAsk("sync"); }); },
      [&] { bare = withServer(f.peerBare, [&] { return b.peerAsk("bare"); }); },
      [&] {
        Session s;
        b.engineReopen(f.engineCold, f.engineLive, &s);
        recordSession(f, std::move(s));
      },
      [&] { withServer(f.floorLive, [&] { return b.floorLive(); }); },
      [&] { keep(f.floorCold, b.floorCold()); },
      [&] { keep(f.engineDial, b.engineDial()); },
      [&] { keep(f.floorDial, b.floorDial()); },
  };
  std::rotate(steps.begin(), steps.begin() + run % static_cast<int>(steps.size()), steps.end());
  for (auto& step : steps) step();
  ratio(f.floorRatio, engine, floor);
  ratio(f.peerRatio, sync, engine);
  ratio(f.bareRatio, bare, engine);
}

// ---- the table ----------------------------------------------------------------

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

void row(const char* name, const Samples& s, const char* target, const char* result) {
  char server[16] = "-";
  if (!s.serverMs.empty()) std::snprintf(server, sizeof server, "%.1f", median(s.serverMs));
  std::printf("  %-44s %9.1f %11.1f %11s %4zu   %-16s %s\n", name, median(s.ms), median(s.cpuMs), server, s.ms.size(),
              target, result);
}

// Client and server CPU of one listing: what it costs however loaded the
// machine is.
double bothEnds(const Samples& s) { return median(s.cpuMs) + median(s.serverMs); }

void ratioLine(const char* name, const std::vector<double>& perRun, double ofMedians, const char* target,
               const char* result) {
  std::printf("  %-44s %8.2fx (%5.2fx)   %-16s %s\n", name, median(perRun), ofMedians, target, result);
}

void report(const Bench& b, const Figures& f, const std::string& loadBefore, double busy) {
  const double engine = median(f.engineFirst.ms), floor = median(f.floorFirst.ms), peer = median(f.peerSync.ms);
  const bool floorMet = !f.floorRatio.empty() && median(f.floorRatio) <= kFloorTarget;
  const bool peerMet = !f.peerRatio.empty() && median(f.peerRatio) >= kPeerTarget;
  const double live = median(f.engineLive.ms), cold = median(f.engineCold.ms);
  const bool liveMet = !f.engineLive.ms.empty() && live <= kReopenTargetMs;
  const bool coldMet = !f.engineCold.ms.empty() && cold <= kReopenTargetMs;
  std::printf("mail_list: List(\"inbox\", %lld) over TLS to Dovecot, INBOX of %d messages; wall ms, median of "
              "%d interleaved runs\n",
              static_cast<long long>(kWindow), b.o.messages, b.o.runs);
  std::printf("  %-44s %9s %11s %11s %4s   %-16s %s\n", "side", "median ms", "client CPU", "server CPU", "runs",
              "target", "result");
  row("first sync: engine List, empty cache", f.engineFirst, "<= 1.5 x floor", verdict(floorMet));
  row("first sync: floor (same commands, raw C++)", f.floorFirst, "", "");
  row("first sync: peer (imaplib + email, files)", f.peerSync, ">= 3 x engine", verdict(peerMet));
  row("first sync: peer fetching alone (imaplib)", f.peerBare, "", "");
  row("reopen, live connection: engine List", f.engineLive, "<= 150 ms", verdict(liveMet));
  row("reopen, live connection: floor", f.floorLive, "", "");
  row("reopen, new Engine: List (sign-in included)", f.engineCold, "<= 150 ms", verdict(coldMet));
  row("reopen, new connection: floor (dial, LOGIN)", f.floorCold, "", "");
  row("  of which dial, TLS, sign-in: engine's own", f.engineDial, "", "");
  row("  of which dial, TLS, LOGIN: floor", f.floorDial, "", "");
  std::printf("  ratios: median of the run-by-run ratios (ratio of the medians)\n");
  ratioLine("engine / floor, first sync", f.floorRatio, engine / floor, "<= 1.5", verdict(floorMet));
  ratioLine("peer / engine, first sync", f.peerRatio, peer / engine, ">= 3", verdict(peerMet));
  ratioLine("peer fetching alone / engine, first sync", f.bareRatio, median(f.peerBare.ms) / engine, "", "");
  std::printf("  engine / floor when reopening: live connection %.2fx, new Engine %.2fx\n",
              live / median(f.floorLive.ms), cold / median(f.floorCold.ms));
  std::printf("  CPU at both ends (client + Dovecot), first sync: engine %.1f ms, floor %.1f ms (%.2fx), peer %.1f ms "
              "(%.1fx the engine); reopening on the live connection: engine %.1f ms, floor %.1f ms\n",
              bothEnds(f.engineFirst), bothEnds(f.floorFirst), bothEnds(f.engineFirst) / bothEnds(f.floorFirst),
              bothEnds(f.peerSync), bothEnds(f.peerSync) / bothEnds(f.engineFirst), bothEnds(f.engineLive),
              bothEnds(f.floorLive));
  const bool bodiesMet = f.sessions > 0 && f.clean == f.sessions;
  std::printf("  reopening fetched no body (sign-in, then exactly: %s; logout body_count=0): %d of %d sessions: %s\n",
              joined(f.expected).c_str(), f.clean, f.sessions, verdict(bodiesMet));
  const Session& s = f.firstSession;
  std::printf("    Dovecot saw%s: sign-in %s; %s\n    logout: %s\n", bodiesMet ? " (first session)" : " (a failing session)",
              s.signedIn ? "logged" : "NOT logged", joined(s.commands).c_str(), s.logout.c_str());
  std::printf("  client CPU: this thread for the engine and the floor, the peer process's own; server CPU: Dovecot's "
              "processes, on connections that stay open\n");
  std::printf("  machine: %u cores; load average before %s, after %s; all cores %.0f%% busy during the runs "
              "(this run, Dovecot and other work together)\n",
              std::thread::hardware_concurrency(), loadBefore.c_str(), loadAverage().c_str(), busy * 100);
  for (const auto& why : b.failures) std::printf("  FAILED: %s\n", why.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parseArgs(argc, argv, &o)) {
    std::fprintf(stderr, "usage: mail_list [--messages N] [--runs N] [--peer mail_list_peer.py] [--python PATH]\n");
    return 2;
  }
  // First, while the process has one thread.
  if (auto st = bm::testing::enterPrivateNetwork(); !st) {
    std::fprintf(stderr, "mail_list: no private network: %s\n", st.error().message.c_str());
    return 1;
  }
  ::signal(SIGPIPE, SIG_IGN);
  Bench b;
  b.o = o;
  b.work = makeTemp("/tmp/bm-mail-list-XXXXXX");
  if (b.work.empty()) return 1;
  b.dir = b.work + "/mail";
  // Its own sealing key, so the figures never create or use the user's.
  ::setenv("XDG_DATA_HOME", (b.work + "/keys").c_str(), 1);
  int code = 1;
  if (setUp(b)) {
    Figures f;
    std::string loadBefore = loadAverage();
    auto jiffies = cpuJiffies();
    if (warmUp(b)) {
      f.expected = {b.select, b.window, b.select, b.window, "LOGOUT"};
      for (int run = 0; run < o.runs; ++run) oneRun(b, f, run);
      auto after = cpuJiffies();
      double busy = after.second > jiffies.second ? static_cast<double>(after.first - jiffies.first) /
                                                        static_cast<double>(after.second - jiffies.second)
                                                  : 0;
      report(b, f, loadBefore, busy);
      code = b.failures.empty() ? 0 : 1;
    } else {
      for (const auto& why : b.failures) std::fprintf(stderr, "mail_list: %s\n", why.c_str());
    }
  }
  b.peer.stop();
  b.engine.reset();
  b.floor.reset();
  b.lab.reset();
  std::error_code ec;
  fs::remove_all(b.work, ec);
  return code;
}
