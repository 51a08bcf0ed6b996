#pragma once
// One SMTP conversation over a ByteStream, as far as signing in: greeting,
// EHLO, STARTTLS, AUTH and QUIT. Sending builds on `command`.
//
// The password is what the server must not get unless it is the one the
// user configured and the connection is encrypted (or never leaves this
// computer). Errors are typed for the engine to classify:
//   - stream failures come back unchanged (net::streamFailureOf);
//   - a reply the command did not expect is code::reply (replyOf);
//   - bytes that are no SMTP, or a LOGIN exchange we cannot follow, are
//     code::protocol, and the session is then out of step;
//   - the refusals below have codes of their own.
// No error text ever holds the password or its Base64 forms, not even when
// a server echoes them back.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "mail/smtp/reply.h"
#include "net/line_reader.h"
#include "net/stream.h"

namespace bm::mail::smtp {

namespace code {
// STARTTLS was asked for and the server does not offer it.
inline constexpr std::string_view noStartTls = "smtp_no_starttls";
// The server offers no AUTH at all.
inline constexpr std::string_view noAuth = "smtp_no_auth";
// AUTH offers neither PLAIN nor LOGIN; the message is the offered
// mechanisms, upper-cased and joined with ", ".
inline constexpr std::string_view authMethod = "smtp_auth_method";
// Signing in was refused before anything was sent, with the messages
// "unencrypted connection" and "wrong host name".
inline constexpr std::string_view unencrypted = "smtp_unencrypted";
inline constexpr std::string_view wrongHost = "smtp_wrong_host";
}  // namespace code

struct SessionConfig {
  // The SMTP host of the user's settings.
  std::string host;
  // The name the connection was opened (and its certificate verified) for;
  // empty means `host`. A password goes only where both agree.
  std::string serverName;
};

class Session {
 public:
  Session(net::ByteStream& stream, SessionConfig config);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Reads the server's greeting (220).
  Status greet();
  // EHLO `name` (250) and the extensions it announces.
  Status hello(std::string_view name);
  // STARTTLS (220), the upgrade, then EHLO again with the same name: what
  // was announced or buffered before the upgrade is forgotten. Fails with
  // code::noStartTls, sending nothing, when the server does not offer it.
  Status startTls();
  // PLAIN when offered (initial response, empty authorisation identity),
  // else LOGIN; else code::authMethod; without AUTH code::noAuth.
  Status auth(std::string_view user, std::string_view pass);
  // QUIT (221).
  Status quit();

  // Sends one command line (without CR LF) and reads its reply, whatever
  // its code. A line holding CR or LF is refused unsent.
  Result<Reply> command(std::string_view line);
  // After DATA was answered 354: the message (CRLF throughout, ending in
  // CRLF) with every line that begins with "." doubled, then the final
  // "."; the reply to the end of the data, whatever its code.
  Result<Reply> data(std::string_view message);

  // The parameters of an announced extension (keywords compare in upper
  // case); nullopt when it was not announced.
  std::optional<std::string> extension(std::string_view keyword) const;
  // The AUTH mechanisms, upper-cased.
  std::vector<std::string> authMechanisms() const;
  // False once a reply could not be read: nothing more may be sent.
  bool inStep() const { return inStep_; }

 private:
  Status send(std::string_view line);
  Result<Reply> read();
  Result<Reply> expect(std::string_view line, int code);
  Status mayAuthenticate() const;
  Status plain(std::string_view user, std::string_view pass);
  Status login(std::string_view user, std::string_view pass);
  Result<std::string> loginAnswer(const Reply& challenge, std::string_view user, std::string_view pass);
  void cancelExchange();
  Error failedSignIn(const Reply& r, std::string_view user, std::string_view pass) const;

  net::ByteStream& stream_;
  net::LineReader in_;
  SessionConfig config_;
  std::string helloName_;
  std::vector<std::pair<std::string, std::string>> extensions_;
  bool inStep_ = true;
};

}  // namespace bm::mail::smtp
