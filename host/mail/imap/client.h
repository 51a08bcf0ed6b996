#pragma once
// Our own IMAP client: the subset the mail engine speaks, over any
// ByteStream, one command at a time, answers read as they arrive.
//
// Errors by kind: a transport failure keeps the stream's error
// (net::streamFailureOf finds it); a refusal is errcode::no or
// errcode::bad with the server's text; an answer we cannot read is
// errcode::protocol, after which the client is unusable and the
// connection must be dropped, since the next read would start inside the
// old answer.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "mail/imap/command.h"
#include "mail/imap/fetch_data.h"
#include "mail/imap/number_set.h"
#include "mail/imap/response.h"
#include "net/line_reader.h"
#include "net/stream.h"

namespace bm::mail::imap {

struct MailboxInfo {
  std::string name;  // as the server spells it (modified UTF-7 included)
  std::vector<std::string> attributes;
};

struct MailboxStatus {
  std::string name;
  uint32_t messages = 0;  // follows EXISTS and EXPUNGE while selected
  uint32_t uidValidity = 0;
  bool readOnly = false;
};

// One "* LIST (attributes) delimiter name" answer.
Result<MailboxInfo> readListEntry(const std::vector<Value>& data);

enum class MoveOutcome { Moved, Refused };

struct InternalDate {
  int64_t ms = 0;
  int offsetMinutes = 0;  // east of UTC
};

class Client {
 public:
  using FetchHandler = std::function<Status(FetchedMessage&)>;

  explicit Client(net::ByteStream& stream) : stream_(stream), reader_(stream) {}

  // The server's first words: OK, PREAUTH (already signed in) or BYE (a
  // refusal, errcode::no with its text).
  Status readGreeting();

  // Known capabilities, asked for when not known: after STARTTLS and after
  // sign-in the earlier ones are forgotten.
  Result<std::vector<std::string>> capabilities();
  Result<bool> hasCapability(std::string_view name);

  Status startTls();
  // LOGIN, or AUTHENTICATE PLAIN when the server announces LOGINDISABLED.
  // Nothing is sent after a PREAUTH greeting.
  Status login(std::string_view user, std::string_view password);

  Result<std::vector<MailboxInfo>> list();
  // Always SELECT (read-write wanted); a failed SELECT leaves nothing
  // selected.
  Result<MailboxStatus> select(std::string_view mailbox);
  const std::optional<MailboxStatus>& selected() const { return selected_; }

  // FETCH or UID FETCH of `items` ("UID", "BODY.PEEK[]"...). The handler
  // gets each message in arrival order; after its first error it is not
  // called again, but the answer is read to its end. An error of the
  // command itself wins over the handler's. In a UID FETCH, answers
  // without a UID (flag changes the server reports on its own) are not
  // handed on.
  Status fetch(bool byUid, const NumberSet& set, std::span<const std::string_view> items,
               const FetchHandler& handler);
  Status uidStore(uint32_t uid, bool add, std::span<const std::string_view> flags);
  Status uidCopy(uint32_t uid, std::string_view mailbox);
  // Refused: the server said NO or BAD, so the caller may copy instead.
  Result<MoveOutcome> uidMove(uint32_t uid, std::string_view mailbox);
  Status expunge();
  // Needs UIDPLUS; the caller decides.
  Status uidExpunge(const NumberSet& uids);
  Status append(std::string_view mailbox, std::span<const std::string_view> flags,
                std::optional<InternalDate> date, std::string_view message);
  Status logout();
  // Reads one answer the server sent while no command ran (usually BYE),
  // when the connection shows bytes waiting between operations.
  Status readUnsolicited();

  // False once the server said BYE, an answer could not be read, the
  // stream failed, or we logged out.
  bool usable() const { return !bye_ && !broken_ && !streamFailed_ && !loggedOut_; }
  bool byeSeen() const { return bye_; }
  bool preauthenticated() const { return preauth_; }

 private:
  using DataHandler = std::function<Status(Response&)>;
  Result<Response> run(const Command& c, const DataHandler& onData = {});
  Status sendPieces(const Command& c, const DataHandler& onData, std::optional<Response>& early);
  Result<Response> next();
  Status untagged(Response& r, const DataHandler& onData);
  void absorb(const Response& r);
  Status ended() const;
  Status simple(const Command& c);
  Status readFetchAnswer(Response& r, bool byUid, const FetchHandler& handler,
                         std::optional<Error>& handlerError);

  net::ByteStream& stream_;
  net::LineReader reader_;
  std::optional<std::vector<std::string>> caps_;
  std::optional<MailboxStatus> selected_;
  uint32_t nextTag_ = 1;
  uint64_t capsUpdates_ = 0;  // counts every capability list the server sent
  std::string tag_;
  bool bye_ = false;
  bool broken_ = false;
  bool streamFailed_ = false;
  bool loggedOut_ = false;
  bool preauth_ = false;
};

// Turns a tagged answer into OK or a refusal (errcode::no / errcode::bad).
Status statusOf(const Response& tagged);

}  // namespace bm::mail::imap
