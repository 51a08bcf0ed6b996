// The engine against hostile servers: scripted fakes that present bad
// certificates, stay silent, cut off, lie, inject or announce what no one
// should hold. Every case must end in one of the engine's own sentences, keep
// what is stored and leave the process running, with the password going
// nowhere but the sign-in.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>

#include "base/base64.h"
#include "mail/engine/engine.h"
#include "mail/engine/errors.h"
#include "mail/engine/files.h"
#include "net/transfer.h"
#include "platform/user_sealer.h"
#include "seal/seal.h"
#include "testing/script_server.h"
#include "testing/temp_dir.h"

namespace bm::mail {
namespace {

using namespace std::chrono_literals;
using testing::CertKey;
using testing::LeafSpec;
using testing::Script;
using testing::ScriptServer;
using testing::TempDir;
using S = testing::ScriptStep;
using Clock = std::chrono::steady_clock;

namespace fs = std::filesystem;

// Short, so that failures come quickly; "not before" is checked with a small
// margin and "not a hang" with a wide one, for a loaded machine.
constexpr auto kTimeout = 600ms;
// A timed case must take at least kTimeout − kEarly, that is 600 − 60 = 540 ms.
constexpr auto kEarly = 60ms;
// Any run that finishes faster than this counts as not hung.
constexpr auto kLate = 15s;

const std::string kHost = "127.0.0.1";
const std::string kUser = "owner@mail-lab.net";
// Every encoded form of this value is searched for in what the engine writes, prints and sends.
const std::string kPassword = "Tr0ub4dor&3 horse";
const std::string kMessage =
    "From: Lead <lead@shop-two.net>\r\nTo: owner@mail-lab.net\r\nSubject: Quote\r\n\r\nHello there.\r\n";

// A single test authority for the whole run, built on first use. options() trusts only its roots.
const testing::TestCa& ca() {
  static const testing::TestCa authority;
  return authority;
}

// The leaf is valid for localhost and both loopback addresses, so verification succeeds when
// dialling 127.0.0.1.
LeafSpec loopbackNames() {
  LeafSpec spec{"localhost"};
  spec.ipAddresses = {"127.0.0.1", "::1"};
  return spec;
}

std::chrono::milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// ---- Scripts: the server's side of the commands the engine sends ----

Script cat(std::initializer_list<Script> parts) {
  // Concatenates scripts in order into one step sequence.
  Script out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Script signIn() {
  // The greeting lacks LOGINDISABLED, so the client signs in with LOGIN. $TAG matches the tag of
  // the client's command and is echoed in the reply.
  return {S::send("* OK [CAPABILITY IMAP4rev1 LITERAL+ AUTH=PLAIN] Fake ready.\r\n"), S::expectLine("$TAG LOGIN *"),
          S::send("$TAG OK [CAPABILITY IMAP4rev1 LITERAL+ MOVE UIDPLUS] Logged in\r\n")};
}

Script listBoxes() {
  // Trash and Archive carry the \Trash and \Archive attributes. store() writes the same two folder
  // names.
  return {S::expectLine("$TAG LIST \"\" \"*\""),
          S::send("* LIST (\\HasNoChildren \\Trash) \"/\" Trash\r\n* LIST (\\HasNoChildren \\Archive) \"/\" Archive\r\n"
                  "* LIST (\\HasNoChildren) \"/\" INBOX\r\n$TAG OK List completed.\r\n")};
}

Script logoutAnswered() {
  return {S::expectLine("$TAG LOGOUT"), S::send("* BYE Logging out\r\n$TAG OK Logout completed.\r\n")};
}

Script selectInbox() {
  // A folder of one message with UIDVALIDITY 7, as every operation test expects.
  return {S::expectLine("$TAG SELECT \"INBOX\""),
          S::send("* FLAGS (\\Seen \\Deleted)\r\n* 1 EXISTS\r\n* OK [UIDVALIDITY 7] UIDs valid\r\n"
                  "$TAG OK [READ-WRITE] Select completed.\r\n")};
}

std::string windowAnswer(size_t size) {
  // The size announced here is what List then expects to download. window(size) lets a test
  // announce a different body size.
  return "* 1 FETCH (UID 1 FLAGS () RFC822.SIZE " + std::to_string(size) +
         " INTERNALDATE \"17-Jul-1996 02:44:25 -0700\")\r\n";
}

Script window(size_t size = kMessage.size()) {
  return {S::expectLine("$TAG FETCH 1 (UID FLAGS RFC822.SIZE INTERNALDATE)"),
          S::send(windowAnswer(size) + "$TAG OK Fetch completed.\r\n")};
}

// The brace count announces how many body bytes follow the CRLF.
std::string literalHead(size_t size) { return "* 1 FETCH (UID 1 BODY[] {" + std::to_string(size) + "}\r\n"; }

Script bodies() {
  // BODY.PEEK reads the body without setting \Seen.
  return {S::expectLine("$TAG UID FETCH 1 (UID BODY.PEEK[])"),
          S::send(literalHead(kMessage.size()) + kMessage + ")\r\n$TAG OK Fetch completed.\r\n")};
}

// What List("inbox") sends on a folder of one message it has not cached.
Script listing() { return cat({selectInbox(), window(), bodies()}); }

Script storeSeen() {
  return {S::expectLine("$TAG UID STORE 1 +FLAGS.SILENT (\\Seen)"), S::send("$TAG OK Store completed.\r\n")};
}

// What Flag("inbox", 1, "seen") sends on a fresh connection, then the
// goodbye of the engine going away.
Script flagging() { return cat({selectInbox(), storeSeen(), logoutAnswered()}); }

Script smtpGreeting() {
  // The EHLO answer offers AUTH PLAIN, so the client's next line is AUTH PLAIN.
  return {S::send("220 fake.test ESMTP\r\n"), S::expectLine("EHLO *"),
          S::send("250-fake.test\r\n250-SIZE 33554432\r\n250 AUTH PLAIN LOGIN\r\n")};
}

Script smtpSignIn(std::string reply) {
  // The reply answers the AUTH PLAIN line. Tests pass 235, 454 or 535 lines to choose the outcome.
  return cat({smtpGreeting(), {S::expectLine("AUTH PLAIN *"), S::send(std::move(reply))}});
}

// ---- The account and the engine ----

uint16_t serve(ScriptServer& s, std::vector<Script> scripts, CertKey cert = {}, bool implicitTls = false) {
  // The scripts are added in order. Tests give one for each connection they expect the engine to
  // open.
  for (auto& sc : scripts) s.add(std::move(sc));
  if (cert) s.certificate(cert);
  // Port 0 lets the system choose a free port. listenTls starts TLS at once, for implicit-TLS
  // servers.
  auto port = implicitTls ? s.listenTls(kHost, 0) : s.listen(kHost, 0);
  EXPECT_TRUE(port) << port.error().text();
  // A failed listen is recorded as a test failure, and port 0 is returned.
  return port.value_or(0);
}

// Cases that fail before SMTP leave smtpPort at 1 with security "none".
Config settings(uint16_t imapPort, std::string imapSecurity, uint16_t smtpPort = 1, std::string smtpSecurity = "none") {
  Config c;
  c.email = kUser;
  c.name = "Lab Owner";
  c.imap = {kHost, imapPort, std::move(imapSecurity)};
  c.smtp = {kHost, smtpPort, std::move(smtpSecurity)};
  return c;
}

struct MailEngineHostile : ::testing::Test {
  // Set once for the suite, before any engine or seal call. The static TempDir keeps the folder
  // until the process ends.
  static void SetUpTestSuite() {
    static TempDir keys;
    setenv("XDG_DATA_HOME", keys.path().c_str(), 1);
  }

  TempDir dir;

  // Each engine gets this test's folder, the 600 ms time-out, and trust in the test authority
  // only.
  EngineOptions options() const {
    EngineOptions o;
    o.dir = dir.path();
    o.timeout = kTimeout;
    o.roots = net::loadRoots(ca().pem());
    return o;
  }

  // An account written as Connect leaves it, without the network.
  void store(const Config& c, std::string sealed = {}) const {
    // Writes what a successful Connect leaves behind, so operation tests begin connected without
    // dialling.
    Account a{*normalizeConfig(c), Folders{"INBOX", "", "", "Trash", "Archive", ""}, false};
    ASSERT_TRUE(writeMailFile(dir / "account.json", dumpJson(toJson(a), 2), Durability::Durable));
    // By default the secret is kPassword sealed for mail. A test can pass a different blob
    // instead.
    if (sealed.empty()) sealed = *seal::Seal(kPassword, seal::kMailPurpose);
    ASSERT_TRUE(writeMailFile(dir / "secret.bin", sealed, Durability::Durable));
  }

  // Both files joined, so a single comparison shows whether either one changed.
  std::string stored() const { return testing::readFile(dir / "account.json") + testing::readFile(dir / "secret.bin"); }
};

// ---- Connecting ----

struct ConnectCase {
  std::string name;
  std::string imapSecurity;
  std::function<uint16_t(ScriptServer&)> imap;
  // Null leaves the SMTP port at 1.
  std::function<uint16_t(ScriptServer&)> smtp;  // null: never reached
  std::string_view code;
  bool hostPort;  // the message names the failing server's host and port
  bool timed;     // the answer waits for the time-out
};

std::function<uint16_t(ScriptServer&)> tlsWith(CertKey cert) {
  // Greets and then stalls behind the given certificate, so each case fails during the handshake's
  // certificate check.
  return [cert](ScriptServer& s) {
    return serve(s, {{S::send("* OK ready\r\n"), S::stall()}}, cert, true);
  };
}

std::function<uint16_t(ScriptServer&)> plain(Script script) {
  return [script](ScriptServer& s) { return serve(s, {script}); };
}

// An IMAP server that signs in and lists, for the cases that fail at SMTP.
std::function<uint16_t(ScriptServer&)> goodImap() { return plain(cat({signIn(), listBoxes(), logoutAnswered()})); }

TEST_F(MailEngineHostile, ConnectFailuresAreToldAndKeepTheStoredAccount) {
  // 4096 characters with no line end, repeated forever, so the greeting never finishes.
  const std::string endless(4096, 'x');
  // Each row gives the IMAP security setting, what the fakes do, the expected code, whether the
  // message names host and port, and whether the answer must wait for the time-out.
  const ConnectCase cases[] = {
      {"a certificate for another name", "tls", tlsWith(ca().leaf({"other.test"})), nullptr, err::certificate, false,
       false},
      {"an expired certificate", "tls", tlsWith(ca().leaf(LeafSpec::expired({"localhost"}))), nullptr, err::certificate,
       false, false},
      {"a self-signed certificate", "tls", tlsWith(testing::selfSigned(loopbackNames())), nullptr, err::certificate,
       false, false},
      {"an unknown authority", "tls", tlsWith(testing::TestCa("Other CA").leaf(loopbackNames())), nullptr,
       err::certificate, false, false},
      {"TLS to a plain port", "tls", plain({S::send("* OK [CAPABILITY IMAP4rev1] ready\r\n"), S::stall()}), nullptr,
       err::tlsFailed, true, false},
      {"plain to a silent TLS-only port", "none",
       [](ScriptServer& s) { return serve(s, {{S::stall()}}, ca().leaf(loopbackNames()), true); }, nullptr,
       err::closed, true, true},
      {"a TLS handshake that never comes", "tls", plain({S::stall()}), nullptr, err::closed, true, true},
      {"a peer that closes at once", "none", plain({S::close()}), nullptr, err::closed, true, false},
      {"a peer that closes at once on TLS", "tls", plain({S::close()}), nullptr, err::closed, true, false},
      {"no STARTTLS offered", "starttls",
       plain({S::send("* OK [CAPABILITY IMAP4rev1 LITERAL+ AUTH=PLAIN] ready\r\n"), S::stall()}), nullptr,
       err::starttlsMissing, true, false},
      {"a garbage greeting", "none", plain({S::send("((( hello )))\r\n"), S::stall()}), nullptr, err::connectFailed,
       true, false},
      {"a greeting that never ends", "none", plain({S::sendForever(endless)}), nullptr, err::connectFailed, true,
       false},
      {"an SMTP greeting that never comes", "none", goodImap(), plain({S::stall()}), err::closed, true, true},
      {"an SMTP greeting of garbage", "none", goodImap(), plain({S::send("hello there\r\n"), S::stall()}),
       err::connectFailed, true, false},
      {"SMTP sign-in refused", "none", goodImap(),
       plain(smtpSignIn("535 5.7.8 Authentication credentials invalid\r\n")), err::auth, false, false},
      {"SMTP sign-in busy", "none", goodImap(), plain(smtpSignIn("454 4.7.0 Temporary authentication failure\r\n")),
       err::authBusy, false, false},
  };
  // The stored account points at port 1 and is never dialled. Every case must leave it exactly as
  // it was.
  store(settings(1, "tls"));
  const std::string before = stored();
  Engine engine(options());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptServer imap, smtp;
    uint16_t imapPort = c.imap(imap);
    uint16_t smtpPort = c.smtp ? c.smtp(smtp) : 1;
    auto start = Clock::now();
    // The same engine takes every case with fresh settings, so each failed Connect must also leave
    // its state untouched.
    auto r = engine.Connect(settings(imapPort, c.imapSecurity, smtpPort), kPassword);
    auto took = since(start);
    ASSERT_FALSE(r);
    const Error& e = r.error();
    EXPECT_EQ(e.code, c.code) << e.text();
    if (c.hostPort) {
      ASSERT_GE(e.args.size(), 2u) << e.text();
      EXPECT_EQ(e.args[0], kHost);
      // When SMTP fails, the port in the message is the SMTP server's, not the IMAP one.
      EXPECT_EQ(e.args[1], std::to_string(c.smtp ? smtpPort : imapPort));
    }
    if (c.code == err::connectFailed) {
      // connectFailed comes from connectErr's fallback, whose third argument is the detail.
      EXPECT_FALSE(e.args.at(2).empty()) << "a detail says what was wrong";
    }
    if (c.code == err::authBusy) {
      // The busy line reaches the user as the second argument, without its CRLF.
      EXPECT_EQ(e.args.at(1), "454 4.7.0 Temporary authentication failure");
    }
    if (c.timed) {
      // Silence must last the whole time-out before the failure is reported.
      EXPECT_GE(took, kTimeout - kEarly);
    }
    EXPECT_LT(took, kLate);
    // The password never went to an IMAP server that did not sign in.
    if (!c.smtp) {
      // Checked only when IMAP itself failed. In the SMTP cases the IMAP fake did sign in and so
      // did receive the password.
      EXPECT_EQ(imap.connection(0).received.find(kPassword), std::string::npos);
    }
    EXPECT_EQ(stored(), before);
    // Status still reads the account stored before the loop.
    EXPECT_TRUE(engine.Status().connected);
    for (const auto& p : imap.problems()) ADD_FAILURE() << "IMAP " << p;
    for (const auto& p : smtp.problems()) ADD_FAILURE() << "SMTP " << p;
  }
}

// ---- Operations on a stored account ----

struct Fake {
  ScriptServer server;
  uint16_t port = 0;

  explicit Fake(std::vector<Script> scripts, bool tls = true) {
    // Fakes default to implicit TLS with a loopback certificate. Pass false for STARTTLS or for
    // SMTP in the clear.
    port = serve(server, std::move(scripts), ca().leaf(loopbackNames()), tls);
  }
};

struct BreakCase {
  std::string name;
  Script broken;  // after the sign-in, as List runs
};

// A connection that breaks in the middle of an operation is dialled again
// once: the second connection answers, or the operation is lost.
TEST_F(MailEngineHostile, ABrokenConnectionIsRetriedOnceThenLost) {
  // closeAfter sends only the first half of this literal and then closes the connection.
  std::string cut = literalHead(kMessage.size()) + kMessage;
  const BreakCase cases[] = {
      {"cut in the middle of a FETCH",
       cat({selectInbox(), window(), {S::expectLine("$TAG UID FETCH *"), S::closeAfter(cut, cut.size() / 2)}})},
      {"kicked with BYE", {S::expectLine("$TAG SELECT *"), S::send("* BYE Disconnected by an administrator.\r\n"),
                           S::close()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The first connection breaks and the second answers List in full. logoutAnswered meets the
      // engine's goodbye when it is destroyed.
      Fake answersOnRetry({cat({signIn(), c.broken}), cat({signIn(), listing(), logoutAnswered()})});
      store(settings(answersOnRetry.port, "tls"));
      Engine engine(options());
      auto r = engine.List("inbox", 10);
      ASSERT_TRUE(r) << r.error().text();
      ASSERT_EQ(r->messages.size(), 1u);
      EXPECT_EQ(r->messages[0].subject, "Quote");
      // Exactly one redial.
      EXPECT_EQ(answersOnRetry.server.connections(), 2u);
      for (const auto& p : answersOnRetry.server.problems()) ADD_FAILURE() << p;
    }
    // The first half's cache is removed so that the second List has to reach the network.
    fs::remove_all(dir / "cache");
    Fake alwaysBreaks({cat({signIn(), c.broken})});
    store(settings(alwaysBreaks.port, "tls"));
    const std::string before = stored();
    Engine engine(options());
    auto r = engine.List("inbox", 10);
    ASSERT_FALSE(r);
    // The text is the code and its arguments, separated by "|", then the sentence.
    EXPECT_EQ(r.error().text(), "lost|127.0.0.1: Lost the connection to 127.0.0.1. Try again.");
    // The first attempt and its single retry, and then the operation is given up as lost.
    EXPECT_EQ(alwaysBreaks.server.connections(), 2u);
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(engine.Status().connected);
  }
}

TEST_F(MailEngineHostile, AStallFailsAfterTheTimeOutWhileASlowTransferGoesOn) {
  {
    // Stalls after the FETCH command, on both connections it is dialled for.
    Fake stalls({cat({signIn(), selectInbox(), {S::expectLine("$TAG FETCH *"), S::stall()}})});
    store(settings(stalls.port, "tls"));
    Engine engine(options());
    auto start = Clock::now();
    auto r = engine.List("inbox", 10);
    auto took = since(start);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, err::lost);
    // Two attempts, each waiting the whole time-out for a byte.
    EXPECT_EQ(stalls.server.connections(), 2u);
    // Two full waits: at least 2 × 600 − 60 = 1140 ms.
    EXPECT_GE(took, 2 * kTimeout - kEarly);
    EXPECT_LT(took, kLate);
  }
  // The same body, a line every 100 ms: far longer than the time-out in
  // all, never silent for as long.
  std::string slowBody;
  // The body arrives one line at a time.
  Script drip = {S::expectLine("$TAG UID FETCH 1 (UID BODY.PEEK[])")};
  std::string head = "From: Lead <lead@shop-two.net>\r\nSubject: Slow\r\n\r\n";
  std::vector<std::string> lines = {head};
  // The head plus 14 lines makes 15 sends, each after a 100 ms pause. That is about 1500 ms in
  // total, more than 2 × 600 ms, yet no gap comes near the time-out.
  for (int i = 0; i < 14; ++i) lines.push_back("Line " + std::to_string(i) + " of a slow message.\r\n");
  for (const auto& l : lines) slowBody += l;
  // The full size is announced before any line is sent.
  drip.push_back(S::send(literalHead(slowBody.size())));
  for (const auto& l : lines) {
    drip.push_back(S::stall(100ms));
    drip.push_back(S::send(l));
  }
  drip.push_back(S::send(")\r\n$TAG OK Fetch completed.\r\n"));
  Fake slow({cat({signIn(), selectInbox(), window(slowBody.size()), drip, logoutAnswered()})});
  store(settings(slow.port, "tls"));
  Engine engine(options());
  auto start = Clock::now();
  auto r = engine.List("inbox", 10);
  ASSERT_TRUE(r) << r.error().text();
  // The time-out limits each silence, not the whole operation.
  EXPECT_GE(since(start), 2 * kTimeout);
  ASSERT_EQ(r->messages.size(), 1u);
  EXPECT_EQ(r->messages[0].subject, "Slow");
  EXPECT_EQ(slow.server.connections(), 1u) << "the transfer was not retried";
  for (const auto& p : slow.server.problems()) ADD_FAILURE() << p;
}

long peakKilobytes() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  // On Linux, ru_maxrss is the peak resident size in kilobytes.
  return u.ru_maxrss;
}

struct UnreadableCase {
  std::string name;
  Script answer;  // after the sign-in
  std::function<Error(Engine&)> op;
};

Error flagError(Engine& e) {
  auto r = e.Flag("inbox", 1, "seen");
  // Success gives an empty Error, whose code fails the serverRefused check below.
  return r ? Error{} : r.error();
}

Error listError(Engine& e) {
  auto r = e.List("inbox", 10);
  return r ? Error{} : r.error();
}

// An answer the client cannot read leaves the connection out of step: it is
// refused, dropped and not retried, and the next operation dials anew.
TEST_F(MailEngineHostile, AnUnreadableAnswerDropsTheConnectionWithoutARetry) {
  // Selects, then waits for the STORE command. Each case supplies the answer that cannot be read.
  Script store1 = cat({selectInbox(), {S::expectLine("$TAG UID STORE *")}});
  const UnreadableCase cases[] = {
      {"garbage", cat({store1, {S::send("((( garbage )))\r\n"), S::stall()}}), flagError},
      {"a tag out of step", cat({store1, {S::send("A99 OK Store completed.\r\n"), S::stall()}}), flagError},
      {"a line that never ends", cat({store1, {S::send("* OK "), S::sendForever(std::string(4096, 'x'))}}), flagError},
      {"a literal of 4,294,967,295 bytes",
       cat({selectInbox(), window(),
            {S::expectLine("$TAG UID FETCH *"), S::hugeLiteral("* 1 FETCH (UID 1 BODY[] ", 4'294'967'295u)}}),
       listError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second script serves the fresh connection that the follow-up Flag opens after the drop.
    Fake fake({cat({signIn(), c.answer}), cat({signIn(), flagging()})});
    store(settings(fake.port, "tls"));
    const std::string before = stored();
    Engine engine(options());
    // Peak memory only grows, so the difference after the operation shows any new peak it caused.
    long peak = peakKilobytes();
    auto start = Clock::now();
    Error e = c.op(engine);
    EXPECT_LT(since(start), kLate);
    EXPECT_EQ(e.code, err::serverRefused) << e.text();
    ASSERT_EQ(e.args.size(), 2u) << "a short detail says what was wrong: " << e.text();
    EXPECT_EQ(e.args[0], kHost);
    EXPECT_EQ(fake.server.connections(), 1u) << "not retried";
    // 256 × 1024 KB is 256 MB. A huge announced literal must never be allocated up front.
    EXPECT_LT(peakKilobytes() - peak, 256 * 1024) << "nothing announced was held";
    // Dropped: the fake sees its connection end, and the next operation
    // starts on a new one.
    EXPECT_TRUE(fake.server.waitForEnded(1, kLate));
    auto next = engine.Flag("inbox", 1, "seen");
    EXPECT_TRUE(next) << next.error().text();
    EXPECT_EQ(fake.server.connections(), 2u);
    EXPECT_EQ(stored(), before);
    for (const auto& p : fake.server.problems()) ADD_FAILURE() << p;
  }
}

// The fallback the fake expects, in order: a refused MOVE, then COPY, STORE \Deleted, and a UID
// EXPUNGE limited to that one UID.
TEST_F(MailEngineHostile, MoveRefusedFallsBackToCopyAndRemoval) {
  // Every command the fallback sends, in order: the fake's expectations.
  Fake fake({cat({signIn(), selectInbox(),
                  {S::expectLine("$TAG UID MOVE 1 \"Archive\""),
                   S::send("$TAG NO [CANNOT] Moving is not possible.\r\n"),
                   S::expectLine("$TAG UID COPY 1 \"Archive\""), S::send("$TAG OK [COPYUID 7 1 4] Copied.\r\n"),
                   S::expectLine("$TAG UID STORE 1 +FLAGS.SILENT (\\Deleted)"), S::send("$TAG OK Stored.\r\n"),
                   S::expectLine("$TAG UID EXPUNGE 1"), S::send("* 1 EXPUNGE\r\n$TAG OK Expunged.\r\n")},
                  logoutAnswered()})});
  store(settings(fake.port, "tls"));
  Engine engine(options());
  auto r = engine.Move("inbox", 1, "archive");
  EXPECT_TRUE(r) << r.error().text();
  // Close says LOGOUT, so the fake's final expectation is met before its problems are read.
  engine.Close();
  ASSERT_TRUE(fake.server.waitForEnded(1, kLate));
  for (const auto& p : fake.server.problems()) ADD_FAILURE() << p;
}

// The server's answer to STARTTLS comes with plaintext that would answer
// the next commands; none of it may be read as the server's.
TEST_F(MailEngineHostile, PlaintextInjectedAfterStartTlsIsNeverAnAnswer) {
  // The tagged STARTTLS answer and the forged lines arrive in one write. If the client read the
  // forged A2, A3 and CAPABILITY lines after the upgrade, they would meet its next commands and
  // the fake's expectations would fail.
  Fake fake({cat({{S::send("* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready\r\n"),
                   S::expectLine("$TAG STARTTLS"),
                   // One write, so the injection is already waiting when the
                   // client upgrades.
                   S::send("$TAG OK Begin TLS negotiation now.\r\n* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n"
                           "A2 OK [CAPABILITY IMAP4rev1 MOVE] Pre-TLS.\r\nA3 OK Logged in.\r\n"),
                   S::startTls(), S::expectLine("$TAG CAPABILITY"),
                   S::send("* CAPABILITY IMAP4rev1 LITERAL+ AUTH=PLAIN\r\n$TAG OK Capability completed.\r\n"),
                   S::expectLine("$TAG LOGIN *"), S::send("$TAG OK [CAPABILITY IMAP4rev1 MOVE UIDPLUS] Logged in\r\n")},
                  flagging()})},
            false);
  store(settings(fake.port, "starttls"));
  Engine engine(options());
  auto r = engine.Flag("inbox", 1, "seen");
  EXPECT_TRUE(r) << r.error().text();
  // The connection really did go through TLS.
  EXPECT_TRUE(fake.server.connection(0).tls);
  for (const auto& p : fake.server.problems()) ADD_FAILURE() << p;
}

TEST_F(MailEngineHostile, LoginDisabledSignsInWithAuthenticatePlain) {
  // The PLAIN credentials are an empty authorization id, a NUL, the user, a NUL and the password,
  // all Base64-encoded.
  std::string plainAuth = base64Encode(std::string(1, '\0') + kUser + '\0' + kPassword);
  // The sign-in is the first command, so its tag is known: "$TAG" would
  // take the first word of the Base64 line.
  Fake fake({cat({{S::send("* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN] ready\r\n"),
                   S::expectLine("A1 AUTHENTICATE PLAIN"), S::send("+ \r\n"), S::expectLine(plainAuth),
                   S::send("A1 OK [CAPABILITY IMAP4rev1 MOVE UIDPLUS] Logged in\r\n")},
                  flagging()})});
  store(settings(fake.port, "tls"));
  Engine engine(options());
  auto r = engine.Flag("inbox", 1, "seen");
  EXPECT_TRUE(r) << r.error().text();
  // LOGINDISABLED is respected: no LOGIN command was ever sent.
  EXPECT_EQ(fake.server.connection(0).received.find("LOGIN "), std::string::npos);
  for (const auto& p : fake.server.problems()) ADD_FAILURE() << p;
}

// ---- Secrets ----

std::vector<std::string> passwordForms() {
  // The password itself, its Base64 encoding, and the Base64 PLAIN credentials.
  return {kPassword, base64Encode(kPassword), base64Encode(std::string(1, '\0') + kUser + '\0' + kPassword)};
}

// What a fake received, less the one sign-in exchange of the connection.
std::string withoutSignIn(const std::string& received) {
  std::istringstream in(received);
  std::string out, line;
  bool signedIn = false, nextIsSecret = false;
  while (std::getline(in, line)) {
    std::string_view rest(line);
    // Drops the tag, so "A1 LOGIN x" becomes "LOGIN x". With no space, npos + 1 wraps to 0 and
    // nothing is removed.
    rest.remove_prefix(std::min(rest.size(), rest.find(' ') + 1));
    // A secret line is an IMAP LOGIN, an SMTP AUTH PLAIN with inline credentials, or the line that
    // follows AUTHENTICATE PLAIN.
    bool secret = nextIsSecret || rest.starts_with("LOGIN ") || line.starts_with("AUTH PLAIN ");
    nextIsSecret = !signedIn && rest.starts_with("AUTHENTICATE PLAIN");
    // Only the first sign-in on each connection is skipped. Any later line carrying the password
    // stays in and fails the check.
    if (secret && !signedIn) {
      signedIn = true;
      continue;
    }
    out += line + "\n";
  }
  return out;
}

void expectNoPassword(std::string_view where, const std::string& text) {
  for (const auto& f : passwordForms()) EXPECT_EQ(text.find(f), std::string::npos) << where << ": " << text;
}

TEST_F(MailEngineHostile, ThePasswordGoesNowhereButTheSignIn) {
  // The busy server echoes the PLAIN credentials back in its reply.
  std::string echoed = passwordForms()[2];
  // First connection: Connect's list, List's download, then garbage in answer to STORE. Second
  // connection: MOVE is cut three bytes in, and with no third script the retry ends as lost.
  Fake imap({cat({signIn(), listBoxes(), listing(), {S::expectLine("$TAG UID STORE *"), S::send("((( \r\n")}}),
             cat({signIn(), selectInbox(), {S::expectLine("$TAG UID MOVE *"), S::closeAfter("* 1 EXPUNGE\r\n", 3)}})});
  Fake smtp({cat({smtpSignIn("235 2.7.0 Authentication successful\r\n"),
                  {S::expectLine("QUIT"), S::send("221 Bye\r\n")}})},
            false);
  // The refusal echoes the password, so the error must be the fixed auth sentence with none of the
  // server's text.
  Fake refusing({cat({{S::send("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n"), S::expectLine("$TAG LOGIN *"),
                       S::send("$TAG NO [AUTHENTICATIONFAILED] Authentication failed for " + kPassword + "\r\n")}})});
  Fake signsIn({cat({signIn(), listBoxes(), logoutAnswered()})});
  // A busy answer repeating what it was sent: its text reaches the user.
  Fake busy({smtpSignIn("454 4.7.0 Try later, " + echoed + "\r\n")}, false);

  std::vector<std::string> errors;
  // Keeps the text of each failed operation.
  auto keep = [&](const auto& r) {
    if (!r) errors.push_back(r.error().text());
  };
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  {
    Engine engine(options());
    auto connected = engine.Connect(settings(imap.port, "tls", smtp.port, "none"), kPassword);
    ASSERT_TRUE(connected) << connected.error().text();
    ASSERT_TRUE(engine.List("inbox", 10));
    keep(engine.Flag("inbox", 1, "seen"));
    keep(engine.Move("inbox", 1, "trash"));
    keep(engine.Connect(settings(refusing.port, "tls"), kPassword));
    keep(engine.Connect(settings(signsIn.port, "tls", busy.port, "none"), kPassword));
  }
  std::string out = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();

  // The four failures are Flag, Move, the refused Connect and the busy Connect.
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0].substr(0, errors[0].find('|')), "server_refused");
  EXPECT_EQ(errors[1].substr(0, errors[1].find('|')), "lost");
  EXPECT_EQ(errors[2], "auth: Wrong email or app password.");
  EXPECT_EQ(errors[3].substr(0, errors[3].find('|')), "auth_busy");
  for (const auto& e : errors) expectNoPassword("error text", e);
  expectNoPassword("captured output", out);
  // Every file the engine left is searched, secret.bin included, which holds only the sealed form.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    if (entry.is_regular_file()) expectNoPassword(entry.path().string(), testing::readFile(entry.path()));
  for (ScriptServer* s : {&imap.server, &smtp.server, &refusing.server, &signsIn.server, &busy.server})
    for (size_t i = 0; i < s->connections(); ++i)
      expectNoPassword("what a server received", withoutSignIn(s->connection(i).received));
}

TEST_F(MailEngineHostile, ASecretThatDoesNotOpenHereIsUnreadable) {
  TempDir otherKeys;
  platform::UserSealerConfig other;
  other.keyDir = otherKeys.path();
  platform::UserSealer otherUser(other);
  std::string good = *seal::Seal(kPassword, seal::kMailPurpose);
  std::string damaged = good;
  // Flipping the 0x20 bit of the middle byte damages the sealed blob.
  damaged[damaged.size() / 2] ^= 0x20;
  struct Case {
    std::string name, blob;
  } cases[] = {
      {"another purpose", *seal::Seal(kPassword, seal::kWorkspacePurpose)},
      {"another key", *seal::Seal(kPassword, seal::kMailPurpose, otherUser)},
      {"damaged", damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fake fake({cat({signIn(), flagging()})});
    store(settings(fake.port, "tls"), c.blob);
    Engine engine(options());
    // Status checks only that secret.bin exists, so it still reports connected.
    EXPECT_TRUE(engine.Status().connected);
    auto r = engine.Flag("inbox", 1, "seen");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "secret_unreadable: The saved password can't be read on this computer. Connect your mailbox again.");
    // The secret is opened before any dial, so nothing reaches the server.
    EXPECT_EQ(fake.server.connections(), 0u) << "nothing dialled without a password";
    // The unreadable secret is left in place.
    EXPECT_EQ(testing::readFile(dir / "secret.bin"), c.blob);
  }
}

}  // namespace
}  // namespace bm::mail
