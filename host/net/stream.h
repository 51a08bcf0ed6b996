#pragma once
// One TCP connection, plain or TLS, for the line protocols of the mail
// engine (IMAP and SMTP). The transfer driver covers HTTP; this covers the
// protocols where we speak every command ourselves.
//
// Threat model: the peer is a mail server named by the user, or anything
// that answers in its place. It may stay silent, send forever, close at any
// byte, present a bad certificate, or inject plaintext after a STARTTLS
// answer. So: every read and write waits in poll() until the sliding
// deadline or the life context's cancellation; certificates are always
// verified (TLS 1.2 at least); bytes received before the upgrade are thrown
// away; and every failure comes back typed (`StreamFailure`), so callers
// classify by kind and never by matching texts.

#include <openssl/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace bm::net {

// Why a stream operation failed. The codes below carry it in bm::Error.
enum class StreamFailure {
  Connect,      // the TCP connection could not be opened (no address answered in time)
  TimedOut,     // an armed read or write made no progress within the time-out
  Closed,       // the peer ended the stream (or reset it) where bytes were expected
  Tls,          // a TLS protocol failure: handshake, record, alert
  Certificate,  // the server's certificate was refused; the message says why
  Cancelled,    // the life context was cancelled
};

namespace streamcode {
inline constexpr std::string_view connect = "stream_connect";
inline constexpr std::string_view timedOut = "stream_timeout";
inline constexpr std::string_view closed = "stream_closed";
inline constexpr std::string_view tls = "stream_tls";
inline constexpr std::string_view certificate = "stream_certificate";
inline constexpr std::string_view cancelled = "stream_cancelled";
}  // namespace streamcode

Error streamError(StreamFailure kind, std::string_view message);
// The failure kind of an error made by streamError (also when wrapped as a
// cause); nullopt for every other error.
std::optional<StreamFailure> streamFailureOf(const Error& e);

// What a protocol client talks over. The real one is Stream; tests use an
// in-memory double.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Waits for at least one byte and returns how many were put in `buf`
  // (never 0: the end of the stream is StreamFailure::Closed).
  virtual Result<size_t> readSome(std::span<char> buf) = 0;
  virtual Status writeAll(std::string_view bytes) = 0;
  // Upgrades the connection to TLS in place, after the server agreed to
  // STARTTLS. The caller must discard whatever it buffered before.
  virtual Status startTls() = 0;
  virtual bool encrypted() const = 0;
};

struct DialOptions {
  std::string host;  // a name or an IP literal, without brackets
  uint16_t port = 0;
  bool tls = false;  // TLS from the first byte
  std::chrono::milliseconds timeout{20000};
  // Trusted roots; null: the system's (OpenSSL's default paths, which
  // honour SSL_CERT_FILE).
  std::shared_ptr<X509_STORE> roots;
  // Cancelling it fails every wait at once, so shutdown never waits on a
  // silent server.
  ContextPtr life;
};

// What an idle connection shows when looked at without waiting.
enum class IdleState { Quiet, Readable, Closed };

class Stream final : public ByteStream {
 public:
  // TCP to each address of the name in turn, all within the time-out;
  // keep-alive every 30 s; for `tls` the handshake too. The stream starts
  // armed.
  static Result<std::unique_ptr<Stream>> dial(const DialOptions& o);
  ~Stream() override;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  Result<size_t> readSome(std::span<char> buf) override;
  Status writeAll(std::string_view bytes) override;
  Status startTls() override;
  bool encrypted() const override;

  // The sliding deadline: while armed, each read or write may wait at most
  // the time-out for progress, counted again from every byte that moves.
  // Disarmed (an idle connection between operations), waits are bounded only
  // by cancellation.
  void arm();
  void disarm();
  bool armed() const;

  // Looks without waiting: data waiting while idle is usually a goodbye.
  IdleState idleState();
  void close();

  struct Impl;

 private:
  explicit Stream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace bm::net
