#pragma once
// The engine's side of an SMTP session: dialling, the upgrade and sign-in
// with their failures told in the vocabulary. Connect checks an account
// with it; sending builds on the same session.

#include <memory>

#include "base/error.h"
#include "mail/engine/config.h"
#include "mail/engine/connection.h"
#include "mail/smtp/session.h"

namespace bm::mail {

struct SmtpConn {
  Server server;
  std::unique_ptr<net::Stream> stream;  // outlives the session that reads it
  std::unique_ptr<smtp::Session> session;
  void close();
};

// Dials, reads the greeting, says EHLO and upgrades for "starttls".
Result<std::unique_ptr<SmtpConn>> openSMTP(const Config& c, const DialSettings& s);
// Signs in with the account's username.
Status authSMTP(SmtpConn& conn, const Config& c, const std::string& password);
// Opens, signs in and says QUIT; the connection is closed in every case.
Status checkSMTP(const std::string& password, const Config& c, const DialSettings& s);

// Failures of an SMTP session, in the vocabulary.
Error smtpErr(const Server& s, const Error& e, bool signingIn);

}  // namespace bm::mail
