// The send figure, against the mail lab in a private network: runs of 100
// outreach messages a side (HTML and text, 3.5 KB composed, one recipient
// each) sent through the lab's implicit-TLS SMTP server, each with its copy
// filed in Dovecot's Sent folder,
//  - by the engine's Send (composing, the guards, the day's count, a new
//    SMTP session, the APPEND on its kept IMAP connection), beside
//  - the floor: the same dialogue scripted raw over the same stream and TLS
//    library (a new connection a message: TLS, EHLO, AUTH PLAIN, MAIL,
//    RCPT, DATA, the composed bytes, ".", QUIT), then the same APPEND over
//    one signed-in IMAP connection. Its messages are composed before the
//    clock starts.
// The engine's work before the wire (composing, the guards, the day's
// count) is also timed alone, beside them.
// The two sides take turns message by message (the side that goes first
// turning each pair), so both meet the same load on a shared machine;
// medians per message, run-by-run ratios, the CPU at both ends and the
// machine's load are reported. Every message is checked in: by its
// recipient, each side's messages are each found once in the SMTP sink
// and once in Sent, and the server counted a sign-in for every message.
//
//   mail_send [--messages N] [--runs N]

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lab_measure.h"
#include "mail/compose/compose.h"
#include "mail/compose/daily_count.h"
#include "mail/compose/guards.h"
#include "mail/engine/engine.h"
#include "mail/imap/internal_date.h"
#include "mail/smtp/helo_name.h"
#include "mail_list_floor.h"
#include "mail_send_floor.h"
#include "mail_send_message.h"
#include "net/transfer.h"
#include "testing/mail_lab.h"
#include "testing/netns.h"
#include "testing/test_certs.h"

namespace {

namespace fs = std::filesystem;
using bm::bench::median;
using bm::bench::outreach;
using bm::bench::Sample;
using bm::bench::timed;
using bm::mail::Engine;
using bm::testing::MailLab;

constexpr double kFloorTarget = 1.5;  // the engine at most this times the floor
constexpr int kWarmUp = 5;            // untimed messages a side before the runs
constexpr int kSinkNames = 9999;      // the sink numbers its files with four digits
constexpr auto kTimeout = std::chrono::seconds(20);

struct Options {
  int messages = 100, runs = 9;
};

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// ---- the sides ------------------------------------------------------------------

// One side's figures, each message's and each run's.
struct Side {
  std::vector<double> ms, cpuMs, serverMs;    // each message; the lab's CPU for it
  std::vector<double> smtpMs, appendMs;       // the floor's two parts
  std::vector<double> runMedianMs;            // each run's median
  std::vector<int> numbers;                   // the outreach numbers it sent
  int64_t inSink = 0, inSent = 0;             // of those, found exactly once there

  void add(Sample s, double serverMs_) {
    ms.push_back(s.ms);
    cpuMs.push_back(s.cpuMs);
    serverMs.push_back(serverMs_);
  }
  int64_t sent() const { return static_cast<int64_t>(numbers.size()); }
  bool whole() const { return sent() > 0 && inSink == sent() && inSent == sent(); }
};

struct FloorMessage {
  bm::bench::RawMessage smtp;
  std::string append;  // the command for RawImap::run
  std::string raw;     // the composed bytes
};

// Tallies that grow by one a message, whichever side sent it.
struct Tally {
  int64_t sink = 0;     // files the SMTP server kept
  int64_t sent = 0;     // messages in Sent, as Dovecot counts them
  int64_t signIns = 0;  // AUTH PLAIN accepted, from the SMTP server's log
  Tally operator-(const Tally& o) const { return {sink - o.sink, sent - o.sent, signIns - o.signIns}; }
};

struct Bench {
  Options o;
  bm::testing::TestCa ca;
  std::unique_ptr<MailLab> lab;
  std::shared_ptr<X509_STORE> roots;
  std::string work, dir;  // everything of this run; the engine's mail folder
  std::string prepDir;    // the day's count of the engine's work timed alone
  bm::mail::Config config;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<bm::bench::RawImap> imap;  // the floor's signed-in connection
  std::string sentBox;
  int next = 0;  // the outreach number of the next message, across the sides
  std::vector<pid_t> labPids;  // the lab's processes, all alive from the warm-up on
  std::vector<std::string> failures;

  void fail(std::string what) {
    if (failures.size() < 10) failures.push_back(std::move(what));
  }

  bm::net::DialOptions dialOptions(uint16_t port) const {
    bm::net::DialOptions d;
    d.host = "127.0.0.1";
    d.port = port;
    d.tls = true;
    d.timeout = kTimeout;
    d.roots = roots;
    return d;
  }

  std::string sinkFolder() const { return lab->smtpMessages() + "/tls"; }

  int64_t sinkFiles() const {
    int64_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(sinkFolder(), ec)) n += e.path().extension() == ".eml";
    return n;
  }

  int64_t sentMessages() const {
    auto r = lab->doveadm({"mailbox", "status", "-u", lab->user(), "messages", sentBox});
    auto at = r.output.find("messages=");
    return r.exitCode == 0 && at != std::string::npos ? std::atoll(r.output.c_str() + at + 9) : -1;
  }

  int64_t signIns() const {
    std::ifstream in(lab->folder() + "/smtp.log");
    const std::string ok = "auth PLAIN " + lab->user() + " ok";
    int64_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(ok) != std::string::npos;
    return n;
  }

  Tally tally() const { return {sinkFiles(), sentMessages(), signIns()}; }

  // The day's count back to 0, so that runs never meet the daily limit.
  bool freshDay(const std::string& mailDir) {
    auto day = bm::mail::calendarDay(bm::mail::localTime(nowMs(), bm::mail::SystemZone::instance()));
    if (auto st = bm::mail::writeSentCount(mailDir, {day, 0}); !st) {
      fail("resetting the day's count: " + st.error().text());
      return false;
    }
    return true;
  }

  std::optional<Sample> engineSend(Side* side = nullptr) {
    if (side) side->numbers.push_back(next);
    bm::Result<bm::mail::SendResult> r;
    auto s = timed([&] { return static_cast<bool>(r = engine->Send(outreach(next++, config.email))); });
    if (!r) fail("engine Send: " + r.error().text());
    else if (!r->savedToSent) fail("engine Send: no copy in Sent");
    return r && r->savedToSent ? s : std::nullopt;
  }

  std::optional<FloorMessage> floorMessage(Side* side = nullptr) {
    if (side) side->numbers.push_back(next);
    int64_t now = nowMs();
    const auto& zone = bm::mail::SystemZone::instance();
    auto composed = bm::mail::compose(now, {config.email, config.name}, outreach(next++, config.email),
                                      bm::SystemRandom::instance(), zone);
    if (!composed) {
      fail("compose: " + composed.error().text());
      return std::nullopt;
    }
    auto date = bm::mail::imap::formatInternalDate(now, zone.offsetSeconds(now) / 60);
    auto append = bm::bench::appendCommand(sentBox, date, composed->raw);
    if (!append) {
      fail("floor: " + append.error().message);
      return std::nullopt;
    }
    bm::bench::RawMessage smtp{bm::mail::smtp::heloName(), lab->user(), lab->password(),
                               config.email, composed->recipients.front(), bm::bench::dataWire(composed->raw)};
    return FloorMessage{std::move(smtp), std::move(*append), std::move(composed->raw)};
  }

  // The SMTP part, then the APPEND part, of one floor message.
  std::optional<std::pair<Sample, Sample>> floorSend(const FloorMessage& m) {
    auto smtp = timed([&] {
      auto st = bm::bench::sendRaw(dialOptions(lab->ports().smtpTls), m.smtp);
      if (!st) fail("floor SMTP: " + st.error().message);
      return st.has_value();
    });
    if (!smtp) return std::nullopt;
    auto append = timed([&] {
      auto r = imap->run(m.append);
      if (!r) fail("floor APPEND: " + r.error().message);
      return r.has_value();
    });
    if (!append) return std::nullopt;
    return std::pair{*smtp, *append};
  }

  // What Send does before it dials, on a day's count of its own.
  std::optional<Sample> engineWork() {
    auto out = outreach(0, config.email);
    return timed([&] {
      int64_t now = nowMs();
      const auto& zone = bm::mail::SystemZone::instance();
      auto composed = bm::mail::compose(now, {config.email, config.name}, out, bm::SystemRandom::instance(), zone);
      if (!composed || !bm::mail::checkOutgoing(composed->recipients, out)) return false;
      auto reserved = bm::mail::reserveDaily(prepDir, now, zone, 1);
      if (!reserved) fail("the day's count: " + reserved.error().text());
      return reserved.has_value();
    });
  }
};

// ---- setting up -----------------------------------------------------------------

bool parseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return false;
    int v = std::max(1, std::atoi(argv[++i]));
    if (a == "--messages") o->messages = v;
    else if (a == "--runs") o->runs = v;
    else return false;
  }
  return 2 * kWarmUp + 2 * o->messages * o->runs <= kSinkNames && o->messages <= bm::mail::kMaxRecipientsPerDay;
}

std::string makeTemp(const char* pattern) {
  std::string t = pattern;
  return ::mkdtemp(t.data()) ? t : "";
}

bool setUp(Bench& b) {
  auto started = MailLab::start(bm::testing::MailVariant::SpecialUse, b.ca);
  if (!started) {
    std::fprintf(stderr, "mail_send: %s\n", started.error().message.c_str());
    return false;
  }
  b.lab = std::move(*started);
  b.roots = bm::net::loadRoots(b.ca.pem());
  b.config.email = b.lab->user();
  b.config.name = "Claire Martin";
  b.config.imap = {"127.0.0.1", b.lab->ports().imaps, "tls"};
  b.config.smtp = {"127.0.0.1", b.lab->ports().smtpTls, "tls"};
  bm::mail::EngineOptions e;
  e.dir = b.dir;
  e.timeout = kTimeout;
  e.roots = b.roots;
  b.engine = std::make_unique<Engine>(e);
  auto c = b.engine->Connect(b.config, b.lab->password());
  if (!c) {
    std::fprintf(stderr, "mail_send: Connect: %s\n", c.error().text().c_str());
    return false;
  }
  b.sentBox = c->folders.sent;
  auto imap = bm::bench::RawImap::open(b.dialOptions(b.lab->ports().imaps), b.lab->user(), b.lab->password());
  if (!imap) {
    std::fprintf(stderr, "mail_send: the floor's IMAP connection: %s\n", imap.error().message.c_str());
    return false;
  }
  b.imap = std::move(*imap);
  std::error_code ec;
  fs::create_directories(b.prepDir, ec);
  return !b.sentBox.empty() && !ec;
}

// ---- the warm-up: first connections out of the figures, and what each side sent

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string spooled(const Bench& b, int64_t number) {
  char name[16];
  std::snprintf(name, sizeof name, "/%04lld.eml", static_cast<long long>(number));
  return readFile(b.sinkFolder() + name);
}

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

// Each an APPEND of a literal of the same size (their dates may differ).
bool appendsAlike(const std::vector<std::string>& commands) {
  auto literal = [](const std::string& c) { return c.substr(std::min(c.rfind('<'), c.size())); };
  return !commands.empty() && std::all_of(commands.begin(), commands.end(), [&](const std::string& c) {
    return c.starts_with("APPEND ") && !literal(c).empty() && literal(c) == literal(commands.front());
  });
}

std::string described(const std::vector<std::string>& commands) {
  if (commands.empty()) return "no command";
  std::string n = std::to_string(commands.size()) + " commands, ";
  return appendsAlike(commands) ? n + "each " + commands.front() : n + "NOT ALL ALIKE, the first " + commands.front();
}

// What the warm-up showed of each side.
struct WarmUp {
  std::vector<std::string> engineImap, floorImap;  // Dovecot's command log
  std::string engineBytes;                         // the engine's last message as the sink kept it
  std::optional<FloorMessage> last;                // the floor's last message
  Tally grew;
};

bool warmSends(Bench& b, WarmUp& w) {
  if (!b.freshDay(b.dir)) return false;
  auto before = b.tally();
  auto mark = b.lab->mark();
  for (int i = 0; i < kWarmUp; ++i)
    if (!b.engineSend()) return false;
  w.engineImap = commandsAfter(*b.lab, mark, kWarmUp);
  w.engineBytes = spooled(b, b.sinkFiles());
  mark = b.lab->mark();
  for (int i = 0; i < kWarmUp; ++i) {
    w.last = b.floorMessage();
    if (!w.last || !b.floorSend(*w.last)) return false;
  }
  w.floorImap = commandsAfter(*b.lab, mark, kWarmUp);
  w.grew = b.tally() - before;
  return true;
}

// Both sides sent the same kind of message the same way, and every one
// arrived: the floor's bytes unchanged in the sink.
bool warmUp(Bench& b) {
  WarmUp w;
  if (!warmSends(b, w)) return false;
  bool same = spooled(b, b.sinkFiles()) == w.last->raw;
  std::printf("mail_send: a warm-up of %d messages a side, untimed: sink +%lld, Sent +%lld, SMTP sign-ins +%lld\n",
              kWarmUp, static_cast<long long>(w.grew.sink), static_cast<long long>(w.grew.sent),
              static_cast<long long>(w.grew.signIns));
  std::printf("  a message: engine's as the sink kept it %zu bytes, floor's composed %zu bytes (%zu on the wire); "
              "the sink kept the floor's bytes %s\n",
              w.engineBytes.size(), w.last->raw.size(), w.last->smtp.wire.size(), same ? "unchanged" : "CHANGED");
  std::printf("  IMAP as Dovecot logged it:\n    engine: %s\n    floor:  %s\n", described(w.engineImap).c_str(),
              described(w.floorImap).c_str());
  b.labPids = bm::bench::labProcesses();
  const size_t each = kWarmUp;
  const Tally all{2 * kWarmUp, 2 * kWarmUp, 2 * kWarmUp};
  return same && appendsAlike(w.engineImap) && appendsAlike(w.floorImap) && w.engineImap.size() == each &&
         w.floorImap.size() == each && w.grew.sink == all.sink && w.grew.sent == all.sent &&
         w.grew.signIns == all.signIns;
}

// ---- the runs -------------------------------------------------------------------

struct Figures {
  Side engine, floor, work;
};

void engineStep(Bench& b, Side& side, std::vector<double>& run) {
  double server = bm::bench::cpuMsOf(b.labPids);
  auto s = b.engineSend(&side);
  if (!s) return;
  side.add(*s, bm::bench::cpuMsOf(b.labPids) - server);
  run.push_back(s->ms);
}

void floorStep(Bench& b, Side& side, const FloorMessage& m, std::vector<double>& run) {
  double server = bm::bench::cpuMsOf(b.labPids);
  auto s = b.floorSend(m);
  if (!s) return;
  side.add({s->first.ms + s->second.ms, s->first.cpuMs + s->second.cpuMs}, bm::bench::cpuMsOf(b.labPids) - server);
  side.smtpMs.push_back(s->first.ms);
  side.appendMs.push_back(s->second.ms);
  run.push_back(s->first.ms + s->second.ms);
}

// One run: each side's messages in turns, the side that goes first turning
// each pair, and the engine's work alone after each pair. The floor's
// messages are composed before the clock starts.
void oneRun(Bench& b, Figures& f, int run) {
  if (!b.freshDay(b.dir) || !b.freshDay(b.prepDir)) return;
  std::vector<FloorMessage> messages;
  for (int i = 0; i < b.o.messages; ++i) {
    auto m = b.floorMessage(&f.floor);
    if (!m) return;
    messages.push_back(std::move(*m));
  }
  std::vector<double> engineRun, floorRun;
  for (int i = 0; i < b.o.messages; ++i) {
    if ((i + run) % 2 == 0) {
      engineStep(b, f.engine, engineRun);
      floorStep(b, f.floor, messages[i], floorRun);
    } else {
      floorStep(b, f.floor, messages[i], floorRun);
      engineStep(b, f.engine, engineRun);
    }
    if (auto w = b.engineWork()) f.work.add(*w, 0);
  }
  f.engine.runMedianMs.push_back(median(engineRun));
  f.floor.runMedianMs.push_back(median(floorRun));
}

// ---- what arrived ---------------------------------------------------------------

// How often each outreach number shows in the sink's envelopes and in the
// To fields of Sent.
struct Found {
  std::map<int, int> sink, sent;
};

Found found(const Bench& b) {
  Found f;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(b.sinkFolder(), ec))
    if (e.path().extension() == ".json")
      for (int n : bm::bench::outreachNumbers(readFile(e.path()))) ++f.sink[n];
  auto to = b.lab->doveadm({"fetch", "-u", b.lab->user(), "hdr.to", "mailbox", b.sentBox});
  if (to.exitCode != 0) return f;
  for (int n : bm::bench::outreachNumbers(to.output)) ++f.sent[n];
  return f;
}

void checkIn(const Found& found, Side& side) {
  auto once = [](const std::map<int, int>& m, int n) {
    auto it = m.find(n);
    return it != m.end() && it->second == 1;
  };
  for (int n : side.numbers) {
    side.inSink += once(found.sink, n);
    side.inSent += once(found.sent, n);
  }
}

// ---- the table ------------------------------------------------------------------

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

void row(const char* name, const Side& s, const char* target, const char* result) {
  char server[16] = "-";
  if (!s.serverMs.empty() && median(s.serverMs) > 0) std::snprintf(server, sizeof server, "%.2f", median(s.serverMs));
  std::printf("  %-44s %9.2f %11.2f %11s %6zu   %-15s %s\n", name, median(s.ms), median(s.cpuMs), server,
              s.ms.size(), target, result);
}

void arrivals(const char* name, const Side& s) {
  std::printf("  %s: %lld messages sent, %lld found once in the sink, %lld once in Sent: %s\n", name,
              static_cast<long long>(s.sent()), static_cast<long long>(s.inSink), static_cast<long long>(s.inSent),
              s.whole() ? "every message in both places" : "MISSING MESSAGES");
}

double bothEnds(const Side& s) { return median(s.cpuMs) + median(s.serverMs); }

std::vector<double> runRatios(const Figures& f) {
  std::vector<double> out;
  for (size_t i = 0; i < std::min(f.engine.runMedianMs.size(), f.floor.runMedianMs.size()); ++i)
    if (f.floor.runMedianMs[i] > 0) out.push_back(f.engine.runMedianMs[i] / f.floor.runMedianMs[i]);
  return out;
}

// The runs' totals against the tallies: nothing more, nothing less arrived.
bool totalsAgree(const Figures& f, const Tally& grew) {
  int64_t all = f.engine.sent() + f.floor.sent();
  std::printf("  in all during the runs: %lld messages; the sink gained %lld files, Sent %lld messages, the SMTP "
              "server logged %lld sign-ins\n",
              static_cast<long long>(all), static_cast<long long>(grew.sink), static_cast<long long>(grew.sent),
              static_cast<long long>(grew.signIns));
  return grew.sink == all && grew.sent == all && grew.signIns == all;
}

bool report(const Bench& b, const Figures& f, const Tally& grew, const std::string& loadBefore, double busy) {
  auto ratios = runRatios(f);
  const bool arrived = f.engine.whole() && f.floor.whole();
  const bool met = !ratios.empty() && median(ratios) <= kFloorTarget && arrived;
  std::printf("mail_send: %d messages a side a run, one recipient each, over implicit TLS to the lab's SMTP server, "
              "each filed in Dovecot's Sent; ms a message, medians over %d runs, the sides taking turns\n",
              b.o.messages, b.o.runs);
  std::printf("  %-44s %9s %11s %11s %6s   %-15s %s\n", "side", "median ms", "client CPU", "server CPU", "sends",
              "target", "result");
  row("engine Send (SMTP session + Sent copy)", f.engine, "<= 1.5 x floor", verdict(met));
  row("floor (raw SMTP + raw APPEND)", f.floor, "", "");
  std::printf("  %-44s %9.2f\n", "  floor: the SMTP dialogue", median(f.floor.smtpMs));
  std::printf("  %-44s %9.2f\n", "  floor: the APPEND", median(f.floor.appendMs));
  row("engine's work before the wire, alone", f.work, "", "");
  std::printf("    (composing, the guards and the day's count written, as Send does them)\n");
  std::printf("  engine / floor: %.2fx, the median of the run-by-run ratios of the medians (%.2fx of the overall "
              "medians); CPU at both ends a message: engine %.2f ms, floor %.2f ms (%.2fx)\n",
              median(ratios), median(f.engine.ms) / median(f.floor.ms), bothEnds(f.engine), bothEnds(f.floor),
              bothEnds(f.engine) / bothEnds(f.floor));
  arrivals("engine", f.engine);
  arrivals("floor", f.floor);
  bool totals = totalsAgree(f, grew);
  std::printf("  client CPU: this thread; server CPU: the lab's processes (aiosmtpd and Dovecot) during the message\n");
  std::printf("  machine: %u cores; load average before %s, after %s; all cores %.0f%% busy during the runs "
              "(this run, the lab and other work together)\n",
              std::thread::hardware_concurrency(), loadBefore.c_str(), bm::bench::loadAverage().c_str(), busy * 100);
  for (const auto& why : b.failures) std::printf("  FAILED: %s\n", why.c_str());
  return arrived && totals;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parseArgs(argc, argv, &o)) {
    std::fprintf(stderr, "usage: mail_send [--messages N] [--runs N] (N messages at most %lld; %d in all)\n",
                 static_cast<long long>(bm::mail::kMaxRecipientsPerDay), kSinkNames);
    return 2;
  }
  // First, while the process has one thread.
  if (auto st = bm::testing::enterPrivateNetwork(); !st) {
    std::fprintf(stderr, "mail_send: no private network: %s\n", st.error().message.c_str());
    return 1;
  }
  ::signal(SIGPIPE, SIG_IGN);
  Bench b;
  b.o = o;
  b.work = makeTemp("/tmp/bm-mail-send-XXXXXX");
  if (b.work.empty()) return 1;
  b.dir = b.work + "/mail";
  b.prepDir = b.work + "/alone";
  // Its own sealing key, so the figures never create or use the user's.
  ::setenv("XDG_DATA_HOME", (b.work + "/keys").c_str(), 1);
  int code = 1;
  if (setUp(b) && warmUp(b)) {
    Figures f;
    Tally before = b.tally();
    std::string loadBefore = bm::bench::loadAverage();
    auto jiffies = bm::bench::cpuJiffies();
    for (int run = 0; run < o.runs; ++run) oneRun(b, f, run);
    double busy = bm::bench::busyShare(jiffies, bm::bench::cpuJiffies());
    Found seen = found(b);
    checkIn(seen, f.engine);
    checkIn(seen, f.floor);
    bool whole = report(b, f, b.tally() - before, loadBefore, busy);
    code = b.failures.empty() && whole ? 0 : 1;
  } else {
    for (const auto& why : b.failures) std::fprintf(stderr, "mail_send: %s\n", why.c_str());
  }
  b.engine.reset();
  if (b.imap) b.imap->logout();
  b.imap.reset();
  b.lab.reset();
  std::error_code ec;
  fs::remove_all(b.work, ec);
  return code;
}
