// Sending one message: composed and checked before anything is reserved,
// the day's allowance reserved under the send lock, then a new SMTP session
// and the copy in Sent. The send lock is always taken before the engine
// lock, and the engine lock is held only to read the account and to file
// the copy, so mail can be read while a send is on the wire.

#include "mail/compose/compose.h"
#include "mail/compose/daily_count.h"
#include "mail/compose/guards.h"
#include "mail/engine/engine.h"
#include "mail/engine/errors.h"
#include "mail/engine/smtp_conn.h"
#include <openssl/crypto.h>

namespace bm::mail {

namespace {

struct SmtpOutcome {
  bool dataStarted = false;  // from DATA's 354 on, the message may have gone
  Error error;
};

// MAIL, RCPT for each recipient, DATA and the message on a signed-in
// session. A refused RCPT ends it before DATA: every recipient or none.
std::optional<SmtpOutcome> transmit(SmtpConn& conn, const Config& c, const Composed& m) {
  auto step = [&](const std::string& line, int want) -> std::optional<SmtpOutcome> {
    auto r = conn.session->command(line);
    if (!r) return SmtpOutcome{false, smtpErr(conn.server, r.error(), false)};
    if (r->code != want) return SmtpOutcome{false, smtpErr(conn.server, smtp::replyError(*r), false)};
    return std::nullopt;
  };
  if (auto f = step("MAIL FROM:<" + c.email + ">", 250)) return f;
  for (const auto& to : m.recipients)
    if (auto f = step("RCPT TO:<" + to + ">", 250)) return f;
  if (auto f = step("DATA", 354)) return f;
  auto end = conn.session->data(m.raw);
  if (!end) return SmtpOutcome{true, smtpErr(conn.server, end.error(), false)};
  if (end->code != 250) return SmtpOutcome{true, smtpErr(conn.server, smtp::replyError(*end), false)};
  return std::nullopt;
}

std::optional<SmtpOutcome> sendSMTP(const std::string& password, const Composed& m, const Config& c,
                                    const DialSettings& s) {
  auto conn = openSMTP(c, s);
  if (!conn) return SmtpOutcome{false, conn.error()};
  if (auto a = authSMTP(**conn, c, password); !a) {
    (*conn)->close();
    return SmtpOutcome{false, a.error()};
  }
  auto failed = transmit(**conn, c, m);
  if (!failed || (*conn)->session->inStep()) (void)(*conn)->session->quit();
  (*conn)->close();
  return failed;
}

}  // namespace

bool Engine::appendToSent(const Account& acct, const std::string& raw, int64_t nowMs) {
  if (acct.gmail) return true;  // the provider files sent mail itself
  if (acct.folders.sent.empty()) return false;
  const LocalZone& zone = o_.zone ? *o_.zone : SystemZone::instance();
  imap::InternalDate date{nowMs, zone.offsetSeconds(nowMs) / 60};
  static constexpr std::string_view kSeen[] = {"\\Seen"};
  auto st = withIMAP([&](ImapConn& conn, const Account& current) -> bm::Status {
    return conn.client->append(current.folders.sent, kSeen, date, raw);
  });
  return st.has_value();
}

Result<SendResult> Engine::Send(const Outgoing& out) {
  Account acct;
  std::string password;
  {
    std::lock_guard lock(mu_);
    auto a = accountLocked();
    if (!a) return std::unexpected(a.error());
    auto p = passwordLocked();
    if (!p) return std::unexpected(p.error());
    acct = *a;
    password = *p;
  }
  int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
  const LocalZone& zone = o_.zone ? *o_.zone : SystemZone::instance();
  RandomSource& random = o_.random ? *o_.random : SystemRandom::instance();
  auto composed = compose(nowMs, Sender{acct.config.email, acct.config.name}, out, random, zone);
  if (!composed) return std::unexpected(composed.error());
  if (auto ok = checkOutgoing(composed->recipients, out); !ok) return std::unexpected(ok.error());

  std::lock_guard sending(sendMu_);
  auto reserved = reserveDaily(dir(), nowMs, zone, static_cast<int64_t>(composed->recipients.size()), o_.counterFaults);
  if (!reserved) return std::unexpected(reserved.error());
  auto failed = sendSMTP(password, *composed, acct.config, dialSettings());
  OPENSSL_cleanse(password.data(), password.size());
  if (failed) {
    // Before the data nothing can have gone: the allowance comes back.
    // After it the message may have been delivered, so it stays spent.
    if (!failed->dataStarted) reserved->release();
    return std::unexpected(failed->error);
  }
  return SendResult{composed->messageId, nowMs, appendToSent(acct, composed->raw, nowMs)};
}

}  // namespace bm::mail
