#pragma once
// A hostile line-protocol server inside the test process: it plays a
// script of steps on each connection, for tests of the mail clients and
// their stream against servers that stall, lie, cut off or inject. Use it in
// a test program registered as bm_test(name ... MAIN bm_netns_main ...), so
// fixed ports on 127.0.0.1 and ::1 belong to the test alone.
//
//   using namespace bm::testing;
//   using S = ScriptStep;
//   TestCa ca;
//   ScriptServer server;
//   server.certificate(ca.leaf({"localhost"}));        // for listenTls and S::startTls
//   server.add({S::send("* OK ready\r\n"),
//               S::expectLine("$TAG STARTTLS"),         // any tag; later sends may use $TAG
//               S::send("$TAG OK begin TLS\r\n"),
//               S::startTls("* OK injected\r\n"),       // plaintext first, then the handshake
//               S::send("* OK secured\r\n"),
//               S::stall()});                            // until stop() or the client leaves
//   server.add({S::closeAfter("* 1 FETCH (BODY[] {100}\r\nabc", 20)});  // the next connection
//   ASSERT_TRUE(server.listen("127.0.0.1", 1143));
//   ... the client talks ...
//   server.waitForEnded(1, 2s);
//   auto c = server.connection(0);  // lines, bytes received, sni, problems
//
// Connection i plays script i; connections past the last script play the
// last one again. A script that runs out without closing keeps reading,
// recording what the client sends, until the client leaves or stop().
// An expected line that does not come is recorded as a problem and ends
// the connection; tests check problems() is empty.
//
// Destruction (or stop()) closes every listener and connection and wakes
// every stalled or endless step.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "testing/test_certs.h"

using SSL_CTX = struct ssl_ctx_st;

namespace bm::testing {

struct ScriptStep {
  enum class Kind { Send, ExpectLine, Stall, CloseAfter, Close, Forever, HugeLiteral, StartTls, KeyUpdate };
  Kind kind = Kind::Send;
  std::string bytes;  // what to send (Send, CloseAfter, Forever, HugeLiteral's prefix), or the line expected
  std::optional<std::chrono::milliseconds> duration;  // Stall: nullopt until stop or the client leaves
  uint64_t count = 0;  // CloseAfter: bytes sent before closing; HugeLiteral: the size announced

  // Bytes as given; "$TAG" becomes the tag (first word) of the last line
  // expected.
  static ScriptStep send(std::string bytes);
  // The next line from the client (without its CR LF). "$TAG" at the start
  // matches any first word; a trailing "*" matches any rest.
  static ScriptStep expectLine(std::string line);
  static ScriptStep stall(std::optional<std::chrono::milliseconds> d = std::nullopt);
  // Sends only the first n bytes of `bytes`, then closes the connection.
  static ScriptStep closeAfter(std::string bytes, uint64_t n);
  static ScriptStep close();
  // Sends `line` again and again until the client leaves or stop().
  static ScriptStep sendForever(std::string line);
  // Sends prefix + "{size}\r\n", then filler until the client leaves, stop()
  // or the whole size went out.
  static ScriptStep hugeLiteral(std::string prefix, uint64_t size);
  // The server side of a STARTTLS upgrade with the server's certificate,
  // after sending `injected` in plain text (empty: nothing).
  static ScriptStep startTls(std::string injected = {});
  // A TLS record that carries no data (a TLS 1.3 key update), such as a
  // server may send while the connection is idle. Nothing on a plain
  // connection.
  static ScriptStep keyUpdate();
};

using Script = std::vector<ScriptStep>;

// What one connection showed, as recorded so far.
struct ScriptConnection {
  std::vector<std::string> lines;  // the lines the expect steps read, as sent
  std::string received;            // every byte the client sent (decrypted), in order
  std::vector<std::string> problems;  // expectations that failed
  bool tls = false;                // a handshake completed
  std::string sni;                 // the server name the client sent, if any
  bool ended = false;
};

class ScriptServer {
 public:
  ScriptServer();
  ~ScriptServer();
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  // The certificate of listenTls and of startTls steps; set it before
  // listening.
  void certificate(CertKey cert);
  // Appends the script of the next connection without one.
  void add(Script script);

  // Port 0 picks a free one; returns the port.
  Result<uint16_t> listen(std::string_view address, uint16_t port);
  // TLS from the first byte (implicit TLS). A client that never sends its
  // hello hears nothing, as on a real implicit-TLS port.
  Result<uint16_t> listenTls(std::string_view address, uint16_t port);

  void stop();

  size_t connections() const;
  ScriptConnection connection(size_t i) const;
  // Every problem of every connection, prefixed by the connection number.
  std::vector<std::string> problems() const;
  bool waitForConnections(size_t n, std::chrono::milliseconds timeout) const;
  bool waitForEnded(size_t n, std::chrono::milliseconds timeout) const;

 private:
  struct Listener;
  struct Conn;

  Result<uint16_t> start(std::string_view address, uint16_t port, bool tls);
  void acceptLoop(Listener* l);
  void serve(Conn& c);
  bool play(Conn& c, const ScriptStep& s);
  bool expect(Conn& c, const ScriptStep& s);
  bool pause(Conn& c, std::optional<std::chrono::milliseconds> d);
  bool handshake(Conn& c);
  void drainUntilGone(Conn& c);
  void record(Conn& c, std::string_view bytes);
  Script scriptFor(size_t i) const;

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::vector<Script> scripts_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::vector<std::unique_ptr<Conn>> conns_;
  std::vector<ScriptConnection> records_;
  std::shared_ptr<SSL_CTX> ctx_;
  std::atomic<bool> stopping_{false};
  int wake_[2] = {-1, -1};
};

}  // namespace bm::testing
