#pragma once
// A live IMAP session and the rules that turn connection failures into the
// sentences of the vocabulary. Failures are classified by kind (the
// stream's typed failures, the client's refusal and protocol codes), never
// by matching texts.

#include <memory>
#include <string>

#include "base/error.h"
#include "mail/engine/config.h"
#include "mail/imap/client.h"
#include "net/stream.h"

namespace bm::mail {

struct DialSettings {
  std::chrono::milliseconds timeout{20000};
  std::shared_ptr<X509_STORE> roots;  // null: the system's
  ContextPtr life;
};

struct ImapConn {
  Server server;
  std::unique_ptr<net::Stream> stream;  // outlives the client that reads it
  std::unique_ptr<imap::Client> client;

  // Not closed by the server, not broken, nothing unasked waiting to be read.
  bool alive() const;
  void close();
};

// Dials, upgrades for "starttls", signs in; the connection comes back
// disarmed. Errors are already in the vocabulary.
Result<std::unique_ptr<ImapConn>> dialIMAP(const std::string& password, const Config& c, const DialSettings& s);
// Arms, says LOGOUT (its answer ignored) and closes.
void logout(ImapConn& conn);

// A stream failure: the connection is gone or out of time.
bool isTransportErr(const Error& e);
bool isCertErr(const Error& e);
// An answer the client could not read: the connection is out of step.
bool isProtocolErr(const Error& e);

// Failures while connecting, upgrading or signing in.
Error connectErr(const Server& s, const Error& e);
// A refusal by the server in the middle of an operation.
Error errServer(const Server& s, const Error& e);
Error lostErr(const Server& s);
// A dial that failed: reach when no connection opened, closed when it
// opened and then stayed silent, else as connectErr.
Error dialErr(const Server& s, const Error& e);

}  // namespace bm::mail
