/*
 * Runs Stream against ScriptServer peers on loopback, each playing a scripted sequence of sends,
 * stalls, closes and expected lines, with certificates from a test CA whose roots every dial
 * trusts. The tests cover certificate checks, address forms, typed failures, the sliding and
 * disarmed deadlines, cancellation, STARTTLS, idle states and close, plus the hostile script steps
 * other protocol tests use. Timing checks assert lower bounds at fractions of the time-out and
 * upper bounds at kLate.
 */
#include "net/stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "net/line_reader.h"
#include "net/tcp_connect.h"
#include "net/transfer.h"
#include "testing/script_server.h"
#include "testing/test_certs.h"

namespace bm::net {
namespace {

using namespace std::chrono_literals;
using bm::testing::CertKey;
using bm::testing::LeafSpec;
using bm::testing::Script;
using bm::testing::ScriptServer;
using bm::testing::TestCa;
using S = bm::testing::ScriptStep;
using Clock = std::chrono::steady_clock;

// Short, so failures come quickly; the checks leave wide margins for a
// loaded machine ("not before" at 0.8 of it, "fails" well within seconds).
constexpr auto kTimeout = 300ms;
// Upper bound for operations expected to end promptly, and how long waitForEnded may take.
constexpr auto kLate = 5s;

const TestCa& ca() {
  // Built once on first use and shared by every test, so all leaves chain to the same roots that
  // options() trusts.
  static const TestCa authority;
  return authority;
}

LeafSpec loopbackNames() {
  LeafSpec spec{"localhost"};
  // Covers the name and both loopback addresses, so one leaf passes whichever form a test dials.
  spec.ipAddresses = {"127.0.0.1", "::1"};
  return spec;
}

DialOptions options(std::string host, uint16_t port, bool tls, std::chrono::milliseconds timeout = kTimeout) {
  DialOptions o;
  o.host = std::move(host);
  o.port = port;
  o.tls = tls;
  o.timeout = timeout;
  // Trusts only the test CA, so self-signed leaves and leaves from other authorities must fail.
  o.roots = loadRoots(ca().pem());
  return o;
}

// A server playing `script` on 127.0.0.1; with a certificate, TLS from the
// first byte unless `implicitTls` is off (then the script upgrades).
struct Peer {
  ScriptServer server;
  uint16_t port = 0;

  explicit Peer(Script script, CertKey cert = {}, bool implicitTls = true, std::string address = "127.0.0.1") {
    server.add(std::move(script));
    if (cert) server.certificate(cert);
    // Port 0 lets the system pick a free port. Without a certificate, or with implicitTls off, the
    // listener starts plain.
    auto p = cert && implicitTls ? server.listenTls(address, 0) : server.listen(address, 0);
    EXPECT_TRUE(p) << p.error().text();
    // A failed listen is reported and leaves port 0, so the test fails at dial instead of throwing
    // here.
    port = p.value_or(0);
  }
};

std::string readOnce(Stream& s) {
  char buf[256];
  auto n = s.readSome(buf);
  // Failures come back as text, so an EXPECT_EQ shows the error in its output.
  return n ? std::string(buf, *n) : "error: " + n.error().text();
}

Result<std::string> readExactly(Stream& s, size_t n) {
  // A LineReader supplies readExact's loop over several readSome calls.
  LineReader r(s);
  std::string out;
  if (auto st = r.readExact(n, out); !st) return fail(st.error());
  return out;
}

// Dials, then reads once: the first bytes, or the failure of either.
Result<std::string> dialAndRead(const DialOptions& o) {
  auto s = Stream::dial(o);
  if (!s) return fail(s.error());
  char buf[256];
  auto n = (*s)->readSome(buf);
  if (!n) return fail(n.error());
  return std::string(buf, *n);
}

std::chrono::milliseconds since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t);
}

TEST(StreamTest, CertificatesAreVerifiedWithTheReason) {
  TestCa stranger("Some Other CA");
  struct Case {
    const char* name;
    CertKey leaf;
    const char* dialHost;
    const char* reason;  // empty: accepted
  };
  LeafSpec otherAddress;
  otherAddress.ipAddresses = {"127.0.0.2"};
  const Case cases[] = {
      {"valid for the name", ca().leaf(loopbackNames()), "localhost", ""},
      {"issued for another name", ca().leaf({"mail.other.test"}), "localhost", "another name"},
      {"issued for another address", ca().leaf(otherAddress), "127.0.0.1", "another address"},
      {"a name is no address", ca().leaf({"localhost"}), "127.0.0.1", "another address"},
      {"expired", ca().leaf(LeafSpec::expired({"localhost"})), "localhost", "expired"},
      {"not yet valid", ca().leaf(LeafSpec::notYetValid({"localhost"})), "localhost", "not yet valid"},
      {"self-signed", bm::testing::selfSigned({"localhost"}), "localhost", "unknown authority"},
      {"another authority", stranger.leaf({"localhost"}), "localhost", "unknown authority"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer({S::send("* OK ready\r\n")}, c.leaf);
    auto got = dialAndRead(options(c.dialHost, peer.port, true));
    // A case without a reason must connect and read the greeting unchanged.
    if (!*c.reason) {
      EXPECT_EQ(got ? *got : got.error().text(), "* OK ready\r\n");
      continue;
    }
    ASSERT_FALSE(got);
    // Every refusal must carry the Certificate kind, not merely Tls.
    EXPECT_EQ(streamFailureOf(got.error()), StreamFailure::Certificate) << got.error().text();
    EXPECT_NE(got.error().message.find(c.reason), std::string::npos) << got.error().message;
  }
}

TEST(StreamTest, DialsNamesAndAddressLiterals) {
  struct Case {
    const char* listenOn;
    const char* dialHost;
    const char* sni;  // names are sent, literals never
  };
  // The bracketed form must reach the same ::1 listener as the bare one.
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1", ""},
      {"::1", "::1", ""},
      {"::1", "[::1]", ""},
      {"127.0.0.1", "localhost", "localhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dialHost);
    Peer peer({S::send("* OK ready\r\n")}, ca().leaf(loopbackNames()), true, c.listenOn);
    auto s = Stream::dial(options(c.dialHost, peer.port, true));
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_TRUE((*s)->encrypted());
    EXPECT_EQ(readOnce(**s), "* OK ready\r\n");
    // connection(0) is the first connection the server accepted; its sni records what the client
    // hello named.
    EXPECT_EQ(peer.server.connection(0).sni, c.sni);
  }
}

TEST(StreamTest, FailuresAreTypedByWhatWentWrong) {
  struct Case {
    const char* name;
    Script script;
    bool tlsPort;
    bool dialTls;
    StreamFailure want;
    const char* messageHas;
  };
  // The server's plain greeting is not a TLS record, hence "wrong version number". A plain client
  // on a TLS-only port waits for a greeting while the server waits for a hello, so only the
  // time-out ends it.
  const Case cases[] = {
      {"TLS to a plain port", {S::send("* OK ready\r\n")}, false, true, StreamFailure::Tls, "wrong version number"},
      {"plain port closes at once", {S::close()}, false, false, StreamFailure::Closed, "closed"},
      {"closes before the TLS handshake", {S::close()}, false, true, StreamFailure::Closed, "127.0.0.1:"},
      {"plain to a silent TLS-only port", {}, true, false, StreamFailure::TimedOut, "127.0.0.1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer(c.script, c.tlsPort ? ca().leaf(loopbackNames()) : CertKey{});
    auto start = Clock::now();
    auto got = dialAndRead(options("127.0.0.1", peer.port, c.dialTls));
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(streamFailureOf(got.error()), c.want) << got.error().text();
    EXPECT_NE(got.error().message.find(c.messageHas), std::string::npos) << got.error().message;
    if (c.want == StreamFailure::TimedOut) {
      // A time-out must not end early: with 300 ms, not before 240 ms.
      EXPECT_GE(since(start), kTimeout * 8 / 10);
    }
    EXPECT_LT(since(start), kLate);
  }
}

TEST(StreamTest, NoConnectionIsAConnectFailureNamingThePeer) {
  uint16_t unused;
  {
    // A port that was free a moment ago and has nobody listening now.
    Peer gone({});
    unused = gone.port;
  }
  // The failure must name the host and port in the form hostPort gives, for IPv4 and IPv6 alike.
  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    auto s = Stream::dial(options(host, unused, false));
    ASSERT_FALSE(s);
    EXPECT_EQ(streamFailureOf(s.error()), StreamFailure::Connect);
    EXPECT_NE(s.error().message.find(hostPort(host, unused)), std::string::npos) << s.error().message;
  }
}

TEST(StreamTest, ANameThatDoesNotResolveIsAConnectFailure) {
  // The private network has no name server, so the lookup fails at once.
  auto start = Clock::now();
  auto s = Stream::dial(options("imap.nowhere.invalid", 993, true));
  ASSERT_FALSE(s);
  EXPECT_EQ(streamFailureOf(s.error()), StreamFailure::Connect) << s.error().text();
  // The message names the host and port even though no address was found.
  EXPECT_NE(s.error().message.find("imap.nowhere.invalid:993"), std::string::npos) << s.error().message;
  EXPECT_LT(since(start), kLate);
}

TEST(StreamTest, AStallFailsAfterTheTimeoutAndNotBefore) {
  Peer peer({S::send("* OK ready\r\n"), S::stall()});
  auto s = Stream::dial(options("127.0.0.1", peer.port, false));
  ASSERT_TRUE(s) << s.error().text();
  ASSERT_EQ(readOnce(**s), "* OK ready\r\n");
  // Timing starts after the greeting, so it measures only the stalled read.
  auto start = Clock::now();
  char buf[16];
  auto n = (*s)->readSome(buf);
  ASSERT_FALSE(n);
  EXPECT_EQ(streamFailureOf(n.error()), StreamFailure::TimedOut);
  EXPECT_GE(since(start), kTimeout * 8 / 10);
  EXPECT_LT(since(start), kLate);
}

TEST(StreamTest, AWriteNobodyTakesFailsAfterTheTimeout) {
  Peer peer({S::stall()});
  auto s = Stream::dial(options("127.0.0.1", peer.port, false));
  ASSERT_TRUE(s) << s.error().text();
  // More than the socket buffers of both ends hold.
  auto st = (*s)->writeAll(std::string(64 << 20, 'x'));
  ASSERT_FALSE(st);
  // Sending blocks once both socket buffers are full, and with no byte moving the write fails as
  // TimedOut.
  EXPECT_EQ(streamFailureOf(st.error()), StreamFailure::TimedOut);
}

TEST(StreamTest, ASlowButMovingTransferNeverTimesOut) {
  constexpr auto timeout = 500ms;
  constexpr int pieces = 6;
  Script script;
  for (int i = 0; i < pieces; ++i) {
    // Each gap is 300 ms, 0.6 of the 500 ms time-out, so every single wait ends in time.
    script.push_back(S::stall(timeout * 6 / 10));
    script.push_back(S::send("x"));
  }
  Peer peer(script);
  auto s = Stream::dial(options("127.0.0.1", peer.port, false, timeout));
  ASSERT_TRUE(s) << s.error().text();
  auto start = Clock::now();
  auto got = readExactly(**s, pieces);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, std::string(pieces, 'x'));
  // Six gaps of 300 ms make 1800 ms, more than three time-outs: only a deadline that restarts on
  // each byte lets this pass.
  EXPECT_GT(since(start), timeout * 3);
}

TEST(StreamTest, ADisarmedWaitHasNoDeadline) {
  Peer peer({S::stall(kTimeout * 2), S::send("* BYE\r\n")});
  auto s = Stream::dial(options("127.0.0.1", peer.port, false));
  ASSERT_TRUE(s) << s.error().text();
  (*s)->disarm();
  EXPECT_FALSE((*s)->armed());
  auto start = Clock::now();
  EXPECT_EQ(readOnce(**s), "* BYE\r\n");
  // At least 480 ms passed, so the read really waited beyond the point where a 300 ms deadline
  // would have failed it.
  EXPECT_GE(since(start), kTimeout * 16 / 10);
}

TEST(StreamTest, CancellingTheLifeContextEndsABlockedRead) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "tls" : "plain");
    Peer peer({S::send("* OK ready\r\n"), S::stall()}, tls ? ca().leaf(loopbackNames()) : CertKey{});
    auto o = options("127.0.0.1", peer.port, tls);
    // The stream gets a context that the canceller thread below can cancel.
    o.life = Context::background();
    auto s = Stream::dial(o);
    ASSERT_TRUE(s) << s.error().text();
    ASSERT_EQ(readOnce(**s), "* OK ready\r\n");
    (*s)->disarm();
    std::thread canceller([&] {
      std::this_thread::sleep_for(50ms);
      o.life->cancel();
    });
    auto start = Clock::now();
    char buf[16];
    // Blocks until the cancel about 50 ms later, and must fail as Cancelled rather than TimedOut
    // or Closed.
    auto n = (*s)->readSome(buf);
    canceller.join();
    ASSERT_FALSE(n);
    EXPECT_EQ(streamFailureOf(n.error()), StreamFailure::Cancelled);
    EXPECT_LT(since(start), kLate);
  }
}

TEST(StreamTest, StartTlsUpgradesInPlaceAndNeverReadsInjectedPlaintext) {
  // $TAG in a step stands for the tag of the client line it matched, as "a OK begin TLS" shows.
  // The startTls step's text is the plaintext that must never be read.
  Peer peer({S::send("* OK ready\r\n"), S::expectLine("$TAG STARTTLS"), S::send("$TAG OK begin TLS\r\n"),
             S::stall(50ms), S::startTls("* OK injected\r\n"), S::send("* OK secured\r\n"),
             S::expectLine("b NOOP"), S::send("b OK done\r\n")},
            ca().leaf(loopbackNames()), false);
  // Plain dial with a 5 s time-out; TLS starts only after the STARTTLS exchange.
  auto s = Stream::dial(options("localhost", peer.port, false, 5s));
  ASSERT_TRUE(s) << s.error().text();
  LineReader r(**s);
  ASSERT_EQ(r.readLine(1000).value_or("?"), "* OK ready");
  ASSERT_TRUE((*s)->writeAll("a STARTTLS\r\n"));
  ASSERT_EQ(r.readLine(1000).value_or("?"), "a OK begin TLS");
  // Let the injected text land in the socket before our hello goes out.
  for (auto until = Clock::now() + 2s; (*s)->idleState() == IdleState::Quiet && Clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  // Wherever "* OK injected" landed, discard() drops it from the reader's buffer and startTls()
  // drains it from the socket.
  r.discard();
  ASSERT_TRUE((*s)->startTls()) << "upgrade failed";
  EXPECT_TRUE((*s)->encrypted());
  // The first line read after the upgrade must be the one the server sent over TLS.
  EXPECT_EQ(r.readLine(1000).value_or("?"), "* OK secured");
  ASSERT_TRUE((*s)->writeAll("b NOOP\r\n"));
  auto done = r.readLine(1000);
  EXPECT_EQ(done ? *done : done.error().text(), "b OK done");
  // Any step where the server saw something other than what it expected fails the test.
  for (const auto& p : peer.server.problems()) ADD_FAILURE() << p;
  // Dialed by name, so the hello must carry "localhost" as SNI.
  EXPECT_EQ(peer.server.connection(0).sni, "localhost");
}

TEST(StreamTest, IdleStateTellsQuietFromAGoodbyeAndAnEnd) {
  struct Case {
    const char* name;
    ::bm::testing::ScriptStep after;  // what the server does once the client pinged (then it stalls)
    IdleState want;
  };
  // Over TLS the key update is a record with no data, which must read as Quiet rather than Closed
  // or Readable.
  const Case cases[] = {
      {"quiet", S::keyUpdate(), IdleState::Quiet},
      {"a goodbye waiting", S::send("* BYE going away\r\n"), IdleState::Readable},
      {"closed", S::close(), IdleState::Closed},
  };
  for (bool tls : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (tls ? " over tls" : " in plain"));
      Peer peer({S::send("* OK ready\r\n"), S::expectLine("ping"), c.after, S::stall()},
                tls ? ca().leaf(loopbackNames()) : CertKey{});
      auto s = Stream::dial(options("127.0.0.1", peer.port, tls));
      ASSERT_TRUE(s) << s.error().text();
      ASSERT_EQ(readOnce(**s), "* OK ready\r\n");
      ASSERT_TRUE((*s)->writeAll("ping\r\n"));
      // Quiet must still be quiet once the server had time to act: over TLS,
      // a record without data is no goodbye.
      std::this_thread::sleep_for(100ms);
      auto state = (*s)->idleState();
      // Non-quiet outcomes may take a moment to arrive, so the loop looks again for up to 2 s; a
      // quiet case is judged on the first look.
      for (auto until = Clock::now() + 2s; state == IdleState::Quiet && c.want != IdleState::Quiet &&
                                           Clock::now() < until;
           state = (*s)->idleState())
        std::this_thread::sleep_for(5ms);
      EXPECT_EQ(state, c.want);
      if (c.want == IdleState::Readable) {
        // idleState() only peeked, so the goodbye is still there for a real read.
        EXPECT_EQ(readOnce(**s), "* BYE going away\r\n");
      }
    }
  }
}

TEST(StreamTest, CloseIsFinalAndIdempotent) {
  Peer peer({S::send("* OK ready\r\n"), S::stall()});
  auto s = Stream::dial(options("127.0.0.1", peer.port, false));
  ASSERT_TRUE(s) << s.error().text();
  (*s)->close();
  (*s)->close();
  // The second close() does nothing, and the closed flag makes idleState() answer Closed without
  // looking at the socket.
  EXPECT_EQ((*s)->idleState(), IdleState::Closed);
  char buf[16];
  auto n = (*s)->readSome(buf);
  ASSERT_FALSE(n);
  EXPECT_EQ(streamFailureOf(n.error()), StreamFailure::Closed);
  // Writes are refused as well once the stream is closed.
  EXPECT_FALSE((*s)->writeAll("a LOGOUT\r\n"));
}

// The hostile steps other protocol tests build on, as a client sees them.
TEST(ScriptServerTest, HostileStepsReachTheClientAsWritten) {
  struct Case {
    const char* name;
    Script script;
    std::function<void(Stream&, LineReader&)> check;
  };
  // The announcing line is 24 bytes with its CR LF, so closing after 27 bytes leaves 3 literal
  // bytes: "abc" arrives, then Closed.
  const Case cases[] = {
      {"close after n bytes", {S::closeAfter("* 1 FETCH (BODY[] {10}\r\nabcdef", 27)},
       [](Stream&, LineReader& r) {
         EXPECT_EQ(r.readLine(100).value_or("?"), "* 1 FETCH (BODY[] {10}");
         std::string body;
         // readExact keeps the bytes it got before the stream ended.
         auto st = r.readExact(10, body);
         EXPECT_EQ(body, "abc");
         ASSERT_FALSE(st);
         EXPECT_EQ(streamFailureOf(st.error()), StreamFailure::Closed);
       }},
      {"a huge literal announced", {S::hugeLiteral("* 1 FETCH (BODY[] ", 4294967295u)},
       [](Stream&, LineReader& r) {
         EXPECT_EQ(r.readLine(100).value_or("?"), "* 1 FETCH (BODY[] {4294967295}");
         std::string some;
         // 100000 bytes need at least seven 16384-byte fills of the reader.
         EXPECT_TRUE(r.readExact(100000, some));
       }},
      {"a line forever", {S::sendForever("* OK again\r\n")},
       [](Stream&, LineReader& r) {
         // 10000 lines of 12 bytes make 120000 bytes, past the 64 KiB mark that fill() checks
         // before compacting.
         for (int i = 0; i < 10000; ++i) ASSERT_EQ(r.readLine(100).value_or("?"), "* OK again");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer(c.script);
    auto s = Stream::dial(options("127.0.0.1", peer.port, false));
    ASSERT_TRUE(s) << s.error().text();
    LineReader r(**s);
    c.check(**s, r);
    // Destroying the stream ends the connection, which the server must notice within kLate.
    s->reset();
    EXPECT_TRUE(peer.server.waitForEnded(1, kLate));
  }
}

TEST(ScriptServerTest, RecordsWhatTheClientSentAndWhereItStrayed) {
  Peer peer({S::expectLine("$TAG CAPABILITY"), S::send("$TAG OK done\r\n"), S::expectLine("$TAG LOGIN *"),
             S::send("never sent\r\n")});
  // Queued for the next connection and checked at the end.
  peer.server.add({S::send("* OK second\r\n")});
  auto s = Stream::dial(options("127.0.0.1", peer.port, false));
  ASSERT_TRUE(s) << s.error().text();
  LineReader r(**s);
  ASSERT_TRUE((*s)->writeAll("x7 CAPABILITY\r\n"));
  EXPECT_EQ(r.readLine(100).value_or("?"), "x7 OK done");
  // LOGOUT where LOGIN was expected: the server records the problem, never sends its last line,
  // and closes.
  ASSERT_TRUE((*s)->writeAll("x8 LOGOUT\r\n"));
  auto end = r.readLine(100);
  ASSERT_FALSE(end) << *end;
  EXPECT_EQ(streamFailureOf(end.error()), StreamFailure::Closed);
  ASSERT_TRUE(peer.server.waitForEnded(1, kLate));
  auto first = peer.server.connection(0);
  EXPECT_EQ(first.lines, (std::vector<std::string>{"x7 CAPABILITY", "x8 LOGOUT"}));
  // lines holds each received line without its CR LF, and received holds the raw bytes.
  EXPECT_EQ(first.received, "x7 CAPABILITY\r\nx8 LOGOUT\r\n");
  EXPECT_EQ(peer.server.problems(),
            (std::vector<std::string>{"connection 0: expected \"$TAG LOGIN *\", got \"x8 LOGOUT\""}));

  // The next connection plays the next script.
  auto again = Stream::dial(options("127.0.0.1", peer.port, false));
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(readOnce(**again), "* OK second\r\n");
}

}  // namespace
}  // namespace bm::net
