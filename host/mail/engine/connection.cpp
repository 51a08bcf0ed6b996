/*
 * Opens, signs in and closes an IMAP session, and turns the failures met on the way into
 * user-facing errors. dialIMAP dials a net::Stream, builds an imap::Client on it, then
 * greetAndSignIn reads the greeting, upgrades with STARTTLS when the security setting asks for it,
 * and logs in. Any failure closes the stream and is mapped by dialErr or connectErr, which choose
 * an error code from the stream's typed failure kind and never from message text. isTransportErr,
 * isCertErr and isProtocolErr let callers decide between redialling, dropping the connection and
 * reporting. A successful dial returns the stream disarmed, and logout arms it again before
 * LOGOUT.
 */
#include "mail/engine/connection.h"

#include "mail/engine/errors.h"
#include "mail/text.h"
#include "net/line_reader.h"

namespace bm::mail {

namespace {

std::string portText(const Server& s) { return std::to_string(s.port); }

// Errors built here carry the host as their first argument and the port as their second, which the
// tests read back as args[0] and args[1].
Error withHostPort(std::string_view code, const Server& s) { return userError(code, {s.host, portText(s)}); }

}  // namespace

// A user error never counts as a transport error, even when streamFailureOf finds a kind in it. An
// error already in the vocabulary is therefore never retried as a broken connection.
bool isTransportErr(const Error& e) { return !isUserError(e) && net::streamFailureOf(e).has_value(); }

bool isCertErr(const Error& e) { return net::streamFailureOf(e) == net::StreamFailure::Certificate; }

bool isProtocolErr(const Error& e) {
  // Walks the whole cause chain, so a protocol code or an over-long line wrapped inside another
  // error still counts as the connection being out of step.
  for (const Error* at = &e; at; at = at->cause.get())
    if (at->code == imap::errcode::protocol || at->code == net::lineTooLongCode) return true;
  return false;
}

Error connectErr(const Server& s, const Error& e) {
  // Already in the vocabulary: it is returned unchanged, so the message chosen deeper down is
  // kept.
  if (isUserError(e)) return e;
  auto kind = net::streamFailureOf(e);
  // Certificate failures name neither host nor port.
  if (kind == net::StreamFailure::Certificate) return userError(err::certificate);
  if (kind == net::StreamFailure::Tls) return withHostPort(err::tlsFailed, s);
  // Refused, timed out and cancelled connections are all reported as the server being unreachable.
  if (kind == net::StreamFailure::Connect || kind == net::StreamFailure::TimedOut ||
      kind == net::StreamFailure::Cancelled)
    return withHostPort(err::reach, s);
  if (kind == net::StreamFailure::Closed) return withHostPort(err::closed, s);
  // This covers every other kind, including an error with no stream failure at all, such as an
  // unreadable greeting. A one-line detail goes in as the third argument.
  return userError(err::connectFailed, {s.host, portText(s), oneLine(e.message)});
}

Error errServer(const Server& s, const Error& e) {
  auto detail = std::string(trimSpace(oneLine(e.message)));
  // When nothing is left of the message after trimming, only the host is passed, not an empty
  // detail.
  if (detail.empty()) return userError(err::serverRefused, {s.host}, true);
  return userError(err::serverRefused, {s.host, detail});
}

Error lostErr(const Server& s) { return userError(err::lost, {s.host}); }

Error dialErr(const Server& s, const Error& e) {
  auto kind = net::streamFailureOf(e);
  // A Connect failure at dial time means no connection ever opened.
  if (kind == net::StreamFailure::Connect) return withHostPort(err::reach, s);
  // Connected, then silence where the TLS handshake should be: the port
  // and security setting disagree, the server's name is fine.
  if (kind == net::StreamFailure::TimedOut) return withHostPort(err::closed, s);
  return connectErr(s, e);
}

bool ImapConn::alive() const {
  // A missing stream or client, or a client that reports itself unusable, is never alive.
  if (!stream || !client || !client->usable()) return false;
  // Nothing is asked of an idle connection, so anything waiting to be read
  // is the server saying goodbye (or out of step): either way, dial again.
  return stream->idleState() == net::IdleState::Quiet;
}

void ImapConn::close() {
  if (stream) stream->close();
}

void logout(ImapConn& conn) {
  if (conn.stream && conn.client && conn.client->usable()) {
    // Connections are kept disarmed between operations, so the stream is armed before LOGOUT. The
    // stream is closed whether or not the client is usable.
    conn.stream->arm();
    (void)conn.client->logout();
  }
  conn.close();
}

namespace {

// The greeting, upgrade and sign-in on a dialled stream.
Status greetAndSignIn(ImapConn& conn, const std::string& password, const Config& c) {
  const Server& s = c.imap;
  if (auto g = conn.client->readGreeting(); !g) {
    // Connected, then silence: typically plain text spoken to a TLS-only
    // port. That is the port and security setting, not the server's name.
    if (net::streamFailureOf(g.error()) == net::StreamFailure::TimedOut) return std::unexpected(withHostPort(err::closed, s));
    return std::unexpected(connectErr(s, g.error()));
  }
  // "tls" is handled at dial time. Only "starttls" upgrades here, after the plain-text greeting.
  if (s.security == "starttls") {
    auto has = conn.client->hasCapability("STARTTLS");
    if (!has) return std::unexpected(connectErr(s, has.error()));
    // Without STARTTLS on offer the session stops before login, so the password is not sent over
    // the unencrypted stream.
    if (!*has) return std::unexpected(withHostPort(err::starttlsMissing, s));
    if (auto up = conn.client->startTls(); !up) return std::unexpected(connectErr(s, up.error()));
  }
  if (auto in = conn.client->login(c.username, password); !in) {
    const Error& e = in.error();
    // A transport or protocol failure during login is a connection problem. Any other failure is
    // taken as a refused sign-in, and the server's own text is dropped.
    if (isTransportErr(e) || isProtocolErr(e)) return std::unexpected(connectErr(s, e));
    return std::unexpected(userError(err::auth));
  }
  return {};
}

}  // namespace

Result<std::unique_ptr<ImapConn>> dialIMAP(const std::string& password, const Config& c, const DialSettings& s) {
  net::DialOptions o;
  o.host = c.imap.host;
  o.port = static_cast<uint16_t>(c.imap.port);
  // Only "tls" starts TLS on the first byte. "starttls" and "none" both dial in the clear.
  o.tls = c.imap.security == "tls";
  o.timeout = s.timeout;
  o.roots = s.roots;
  o.life = s.life;
  auto stream = net::Stream::dial(o);
  if (!stream) {
    return std::unexpected(dialErr(c.imap, stream.error()));
  }
  auto conn = std::make_unique<ImapConn>();
  conn->server = c.imap;
  conn->stream = std::move(*stream);
  // The client is built on the stream that the same ImapConn owns.
  conn->client = std::make_unique<imap::Client>(*conn->stream);
  if (auto st = greetAndSignIn(*conn, password, c); !st) {
    // The half-made session is closed before it is destroyed, so a failed sign-in leaves no open
    // socket behind.
    conn->close();
    return std::unexpected(st.error());
  }
  // The connection goes back disarmed. Callers such as withIMAP and Connect arm it around each
  // piece of network work.
  conn->stream->disarm();
  return conn;
}

}  // namespace bm::mail
