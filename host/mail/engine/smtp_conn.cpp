/*
 * Opens and signs in SMTP sessions and words their failures as user errors naming the server.
 * openSMTP dials, reads the greeting, says EHLO and upgrades when the security setting is
 * "starttls". Every failure after the dial closes the stream through fail. authSMTP signs in, and
 * checkSMTP chains the two for an account check. smtpErr is the one translation used for EHLO and
 * sign-in failures.
 */
#include "mail/engine/smtp_conn.h"

#include "mail/engine/errors.h"
#include "mail/text.h"

namespace bm::mail {

namespace {

Error hostPort(std::string_view code, const Server& s) { return userError(code, {s.host, std::to_string(s.port)}); }

}  // namespace

// Only the stream is closed; a null stream is skipped.
void SmtpConn::close() {
  if (stream) stream->close();
}

// User errors pass through unchanged, then the known SMTP codes are checked. A server reply of 500
// or above counts as permanent and anything lower as busy. signingIn chooses the sign-in wording,
// so a 535 during auth is err::auth. Errors without a reply are connectErr unless they are
// transport errors, which become lostErr.
Error smtpErr(const Server& s, const Error& e, bool signingIn) {
  if (isUserError(e)) return e;
  if (e.is(smtp::code::noAuth)) return hostPort(err::noAuth, s);
  if (e.is(smtp::code::authMethod)) return userError(err::authMethod, {s.host, e.message});
  if (e.is(smtp::code::noStartTls)) return hostPort(err::starttlsMissing, s);
  if (auto reply = smtp::replyOf(e)) {
    std::string text = std::to_string(reply->code) + " " + oneLine(reply->text);
    if (signingIn) return reply->code >= 500 ? userError(err::auth) : userError(err::authBusy, {s.host, text});
    return reply->code >= 500 ? userError(err::rejected, {text}) : userError(err::serverBusy, {text});
  }
  if (!isTransportErr(e)) return connectErr(s, e);
  return lostErr(s);
}

Result<std::unique_ptr<SmtpConn>> openSMTP(const Config& c, const DialSettings& s) {
  const Server& server = c.smtp;
  net::DialOptions o;
  o.host = server.host;
  o.port = static_cast<uint16_t>(server.port);
  // Only "tls" dials encrypted; "starttls" dials plain and upgrades after EHLO.
  o.tls = server.security == "tls";
  o.timeout = s.timeout;
  o.roots = s.roots;
  o.life = s.life;
  auto stream = net::Stream::dial(o);
  if (!stream) {
    return std::unexpected(dialErr(server, stream.error()));
  }
  auto conn = std::make_unique<SmtpConn>();
  conn->server = server;
  conn->stream = std::move(*stream);
  // The session reads through *conn->stream, so the stream must live as long as the session; conn
  // owns both.
  conn->session = std::make_unique<smtp::Session>(*conn->stream, smtp::SessionConfig{server.host, server.host});
  auto fail = [&](Error e) -> Result<std::unique_ptr<SmtpConn>> {
    conn->close();
    return std::unexpected(std::move(e));
  };
  if (auto g = conn->session->greet(); !g) {
    // Connected, then silence: the port and security setting disagree.
    if (net::streamFailureOf(g.error()) == net::StreamFailure::TimedOut) return fail(hostPort(err::closed, server));
    return fail(connectErr(server, g.error()));
  }
  if (auto h = conn->session->hello(heloName()); !h) return fail(smtpErr(server, h.error(), false));
  if (server.security == "starttls") {
    if (auto up = conn->session->startTls(); !up) {
      if (up.error().is(smtp::code::noStartTls)) return fail(hostPort(err::starttlsMissing, server));
      return fail(connectErr(server, up.error()));
    }
  }
  return conn;
}

Status authSMTP(SmtpConn& conn, const Config& c, const std::string& password) {
  if (auto a = conn.session->auth(c.username, password); !a) return std::unexpected(smtpErr(conn.server, a.error(), true));
  return {};
}

Status checkSMTP(const std::string& password, const Config& c, const DialSettings& s) {
  auto conn = openSMTP(c, s);
  if (!conn) return std::unexpected(conn.error());
  auto signedIn = authSMTP(**conn, c, password);
  // QUIT is sent only after a successful sign-in and its result is ignored; the stream is closed
  // either way, and the sign-in status is returned.
  if (signedIn) (void)(*conn)->session->quit();
  (*conn)->close();
  return signedIn;
}

}  // namespace bm::mail
