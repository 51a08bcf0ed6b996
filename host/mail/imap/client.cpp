/*
 * Speaks IMAP over a ByteStream, one command at a time. Each command method builds a Command and
 * calls run(), which tags it "A<n>", sends it with sendPieces (waiting for "+" between pieces) and
 * reads answers until the one with its tag. Each untagged answer goes through absorb(), which
 * keeps the capability list, BYE and the selected mailbox's counters current, then to an optional
 * per-command handler. The flags bye_, broken_, streamFailed_ and loggedOut_ record why the
 * session can no longer be used, and run refuses to start once any is set.
 */
#include "mail/imap/client.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "base/base64.h"
#include "mail/imap/internal_date.h"
#include "mail/imap/words.h"

namespace bm::mail::imap {

namespace {

// Values without a string form are dropped.
std::vector<std::string> texts(const std::vector<Value>& values) {
  std::vector<std::string> out;
  for (const auto& v : values)
    if (auto s = v.str()) out.emplace_back(*s);
  return out;
}

// Flag and item words are ours, but a stray space or parenthesis would
// change the command's shape, so they are checked anyway.
bool isWord(std::string_view w) {
  // Rejects control bytes, space, DEL and the listed brackets and quote: "\\Seen" passes, "a b"
  // fails.
  return !w.empty() && std::ranges::all_of(w, [](char c) {
    return c > 0x20 && c < 0x7f && c != '(' && c != ')' && c != '{' && c != '"';
  });
}

// Builds "(\\Seen \\Flagged)" from two flags; an empty span gives "()", and one bad word fails the
// whole list.
Result<std::string> wordList(std::span<const std::string_view> words) {
  std::string out = "(";
  for (auto w : words) {
    if (!isWord(w)) return fail(code::invalid, "not an IMAP word: " + std::string(w));
    if (out.size() > 1) out += ' ';
    out += w;
  }
  return out + ")";
}

// Calls wipe on the command pieces whenever sendPieces returns, early returns included.
struct PieceWiper {
  std::vector<std::string>& pieces;
  ~PieceWiper() { wipe(pieces); }
};

}  // namespace

// Any status other than OK or NO maps to errcode::bad.
Status statusOf(const Response& tagged) {
  if (tagged.status == "OK") return {};
  return fail(tagged.status == "NO" ? errcode::no : errcode::bad, tagged.text);
}

Result<MailboxInfo> readListEntry(const std::vector<Value>& data) {
  // Expects exactly: the attribute list, the delimiter, the name.
  if (data.size() != 3 || !data[0].isList()) return fail(protocolError("a LIST answer of another shape"));
  auto name = data[2].str();
  if (!name) return fail(protocolError("a LIST answer without a mailbox name"));
  MailboxInfo info{std::string(*name), {}};
  for (const auto& a : data[0].items) {
    if (a.kind != Value::Kind::Atom) return fail(protocolError("a mailbox attribute that is not an atom"));
    info.attributes.push_back(a.text);
  }
  return info;
}

// A stream failure sets streamFailed_; any other read error sets broken_, because the reader no
// longer knows where an answer starts.
Result<Response> Client::next() {
  StreamFeed feed(reader_);
  auto r = readResponse(feed);
  if (!r) (net::streamFailureOf(r.error()) ? streamFailed_ : broken_) = true;
  return r;
}

// broken_ is reported first; BYE, logout and stream failure all read as a closed session.
Status Client::ended() const {
  if (broken_) return fail(protocolError("the connection is out of step after an earlier answer"));
  return fail(net::streamError(net::StreamFailure::Closed, "the IMAP session has ended"));
}

// Capabilities arrive either as a "[CAPABILITY ...]" response code or as an untagged CAPABILITY
// answer; capsUpdates_ counts both so login can tell whether its answer carried a list. Counters
// change only while a mailbox is selected; EXPUNGE never drops below zero and a UIDVALIDITY past
// 32 bits is ignored.
void Client::absorb(const Response& r) {
  if (r.codeName == "CAPABILITY" || r.name == "CAPABILITY") {
    caps_ = texts(r.codeName == "CAPABILITY" ? r.codeArgs : r.data);
    ++capsUpdates_;
  }
  if (r.kind == Response::Kind::Untagged && r.status == "BYE") bye_ = true;
  if (!selected_) return;
  if (r.name == "EXISTS" && r.number) {
    selected_->messages = *r.number;
  } else if (r.name == "EXPUNGE" && selected_->messages > 0) {
    --selected_->messages;
  } else if (r.codeName == "UIDVALIDITY" && !r.codeArgs.empty()) {
    auto n = r.codeArgs[0].number();
    if (n && *n <= UINT32_MAX) selected_->uidValidity = static_cast<uint32_t>(*n);
  }
}

// Only a handler's protocol error marks the connection broken; other handler errors fail the
// command but leave the session usable.
Status Client::untagged(Response& r, const DataHandler& onData) {
  absorb(r);
  if (!onData) return {};
  auto st = onData(r);
  if (!st && st.error().is(errcode::protocol)) broken_ = true;
  return st;
}

// LITERAL+ is used only if capabilities are already cached; nothing is asked for here. A tagged
// answer while waiting for "+" is the server refusing the command early, passed back through
// early.
Status Client::sendPieces(const Command& c, const DataHandler& onData, std::optional<Response>& early) {
  bool literalPlus = caps_ && std::ranges::any_of(*caps_, [](auto& s) { return equalsIgnoreCase(s, "LITERAL+"); });
  auto pieces = c.pieces(tag_, literalPlus);
  PieceWiper wiper{pieces};
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (auto st = stream_.writeAll(pieces[i]); !st) {
      streamFailed_ = true;
      return st;
    }
    // No "+" is awaited after the last piece; run reads the answers.
    if (i + 1 == pieces.size()) return {};
    // The server agrees to the rest with "+", or answers the command now.
    for (;;) {
      auto r = next();
      if (!r) return fail(r.error());
      if (r->kind == Response::Kind::Continuation) break;
      if (r->kind == Response::Kind::Tagged) {
        if (r->tag != tag_) {
          broken_ = true;
          return fail(protocolError("an answer to another command"));
        }
        absorb(*r);
        early = std::move(*r);
        return {};
      }
      if (auto st = untagged(*r, onData); !st) return st;
    }
  }
  return {};
}

Result<Response> Client::run(const Command& c, const DataHandler& onData) {
  if (!usable()) return fail(ended().error());
  // Tags go "A1", "A2"...; the counter moves even when the command later fails.
  tag_ = "A" + std::to_string(nextTag_++);
  std::optional<Response> early;
  if (auto st = sendPieces(c, onData, early); !st) return fail(st.error());
  // The early answer was already absorbed and checked against the tag.
  if (early) return std::move(*early);
  for (;;) {
    auto r = next();
    if (!r) return r;
    if (r->kind == Response::Kind::Tagged) {
      if (r->tag != tag_) {
        broken_ = true;
        return fail(protocolError("an answer to another command"));
      }
      absorb(*r);
      return r;
    }
    if (r->kind == Response::Kind::Continuation) {
      // A SASL server asking for more than we have: cancel, it answers BAD.
      if (!c.hasContinuation()) {
        broken_ = true;
        return fail(protocolError("a continuation nobody asked for"));
      }
      if (auto st = stream_.writeAll("*\r\n"); !st) {
        streamFailed_ = true;
        return fail(st.error());
      }
      continue;
    }
    if (auto st = untagged(*r, onData); !st) return fail(st.error());
  }
}

// Transport and read errors come first; otherwise the tagged status decides.
Status Client::simple(const Command& c) {
  auto r = run(c);
  if (!r) return fail(r.error());
  return statusOf(*r);
}

Status Client::readGreeting() {
  auto r = next();
  if (!r) return fail(r.error());
  if (r->kind != Response::Kind::Untagged || (r->status != "OK" && r->status != "PREAUTH" && r->status != "BYE")) {
    broken_ = true;
    return fail(protocolError("a greeting that is not OK, PREAUTH or BYE"));
  }
  absorb(*r);
  // absorb has set bye_, so the client is unusable after this refusal.
  if (r->status == "BYE") return fail(errcode::no, r->text);
  preauth_ = r->status == "PREAUTH";
  return {};
}

// After a successful CAPABILITY that delivered no list, an empty list is cached so the command is
// not sent again.
Result<std::vector<std::string>> Client::capabilities() {
  if (caps_) return *caps_;
  auto r = run(Command("CAPABILITY"));
  if (!r) return fail(r.error());
  if (auto st = statusOf(*r); !st) return fail(st.error());
  if (!caps_) caps_.emplace();
  return *caps_;
}

Result<bool> Client::hasCapability(std::string_view name) {
  auto caps = capabilities();
  if (!caps) return fail(caps.error());
  return std::ranges::any_of(*caps, [&](const std::string& c) { return equalsIgnoreCase(c, name); });
}

Status Client::startTls() {
  if (auto st = simple(Command("STARTTLS")); !st) return st;
  // Whatever came with the answer was sent before the handshake: an
  // attacker's bytes, never an answer.
  reader_.discard();
  // Capabilities can differ after TLS, so the cached list is dropped.
  caps_.reset();
  auto st = stream_.startTls();
  if (!st) streamFailed_ = true;
  return st;
}

Status Client::login(std::string_view user, std::string_view password) {
  if (preauth_) return {};
  auto disabled = hasCapability("LOGINDISABLED");
  if (!disabled) return fail(disabled.error());
  Command c(*disabled ? "AUTHENTICATE PLAIN" : "LOGIN");
  if (*disabled) {
    std::string raw;
    raw.reserve(user.size() + password.size() + 2);
    // SASL PLAIN message: NUL, user, NUL, password, sent base64-encoded after the server's "+".
    raw.append(1, '\0').append(user).append(1, '\0').append(password);
    std::string encoded = base64Encode(raw);
    c.afterContinuation(encoded);
    OPENSSL_cleanse(raw.data(), raw.size());
    OPENSSL_cleanse(encoded.data(), encoded.size());
  } else {
    c.string(user).string(password);
  }
  // What a server offers changes with sign-in; unless its answer said
  // what it offers now, the list is asked for again when needed.
  uint64_t before = capsUpdates_;
  auto st = simple(c);
  if (capsUpdates_ == before) caps_.reset();
  return st;
}

Result<std::vector<MailboxInfo>> Client::list() {
  std::vector<MailboxInfo> out;
  // An empty reference with "*" lists every mailbox; an entry that cannot be read fails with
  // errcode::protocol, which untagged turns into broken_.
  auto r = run(Command("LIST \"\" \"*\""), [&](Response& u) -> Status {
    if (u.name != "LIST") return {};
    auto info = readListEntry(u.data);
    if (!info) return fail(info.error());
    out.push_back(std::move(*info));
    return {};
  });
  if (!r) return fail(r.error());
  if (auto st = statusOf(*r); !st) return fail(st.error());
  return out;
}

Result<MailboxStatus> Client::select(std::string_view mailbox) {
  // Set before sending so that absorb records the EXISTS and UIDVALIDITY answers arriving during
  // SELECT.
  selected_ = MailboxStatus{std::string(mailbox), 0, 0, false};
  Command c("SELECT");
  c.string(mailbox);
  auto r = run(c);
  // A transport failure and a refusal both end up in st.
  Status st = r ? statusOf(*r) : Status(std::unexpected(r.error()));
  if (!st) {
    selected_.reset();
    return fail(st.error());
  }
  if (r->codeName == "READ-ONLY") selected_->readOnly = true;
  return *selected_;
}

Status Client::readFetchAnswer(Response& r, bool byUid, const FetchHandler& handler,
                               std::optional<Error>& handlerError) {
  // Message numbers start at 1, so 0 counts as unreadable.
  if (!r.number || *r.number == 0) return fail(protocolError("a FETCH answer without a message number"));
  auto m = readFetch(*r.number, r.data);
  if (!m) return fail(m.error());
  // After the first handler error later messages are still parsed, so unreadable answers are still
  // caught, but they are not handed on.
  if ((byUid && !m->uid) || handlerError) return {};
  if (auto st = handler(*m); !st) handlerError = st.error();
  return {};
}

Status Client::fetch(bool byUid, const NumberSet& set, std::span<const std::string_view> items,
                     const FetchHandler& handler) {
  if (!set.usable()) return fail(code::invalid, "an empty or zero message set");
  auto itemList = wordList(items);
  if (!itemList) return fail(itemList.error());
  Command c(byUid ? "UID FETCH" : "FETCH");
  c.add(set.text()).add(*itemList);
  std::optional<Error> handlerError;
  auto r = run(c, [&](Response& u) -> Status {
    return u.name == "FETCH" ? readFetchAnswer(u, byUid, handler, handlerError) : Status{};
  });
  if (!r) return fail(r.error());
  // Order of errors: transport or read error, then the server's NO or BAD, then the handler's
  // error.
  if (auto st = statusOf(*r); !st) return st;
  if (handlerError) return fail(*handlerError);
  return {};
}

Status Client::uidStore(uint32_t uid, bool add, std::span<const std::string_view> flags) {
  auto flagList = wordList(flags);
  if (!flagList) return fail(flagList.error());
  if (uid == 0) return fail(code::invalid, "UID 0");
  Command c("UID STORE");
  // The SILENT forms ask the server not to send back the changed flags.
  c.add(std::to_string(uid)).add(add ? "+FLAGS.SILENT" : "-FLAGS.SILENT").add(*flagList);
  return simple(c);
}

Status Client::uidCopy(uint32_t uid, std::string_view mailbox) {
  if (uid == 0) return fail(code::invalid, "UID 0");
  Command c("UID COPY");
  c.add(std::to_string(uid)).string(mailbox);
  return simple(c);
}

Result<MoveOutcome> Client::uidMove(uint32_t uid, std::string_view mailbox) {
  if (uid == 0) return fail(code::invalid, "UID 0");
  Command c("UID MOVE");
  c.add(std::to_string(uid)).string(mailbox);
  auto r = run(c);
  if (!r) return fail(r.error());
  // Any tagged status other than OK, NO and BAD included, becomes Refused; only transport and read
  // errors fail.
  return r->status == "OK" ? MoveOutcome::Moved : MoveOutcome::Refused;
}

Status Client::expunge() { return simple(Command("EXPUNGE")); }

Status Client::uidExpunge(const NumberSet& uids) {
  if (!uids.usable()) return fail(code::invalid, "an empty or zero UID set");
  Command c("UID EXPUNGE");
  c.add(uids.text());
  return simple(c);
}

// Flags and date are optional and left out when absent. The message is sent as a literal, so
// unless LITERAL+ is cached sendPieces waits for "+" first.
Status Client::append(std::string_view mailbox, std::span<const std::string_view> flags,
                      std::optional<InternalDate> date, std::string_view message) {
  Command c("APPEND");
  c.string(mailbox);
  if (!flags.empty()) {
    auto flagList = wordList(flags);
    if (!flagList) return fail(flagList.error());
    c.add(*flagList);
  }
  if (date) c.add("\"" + formatInternalDate(date->ms, date->offsetMinutes) + "\"");
  c.literal(message);
  return simple(c);
}

Status Client::readUnsolicited() {
  if (!usable()) return ended();
  auto r = next();
  if (!r) return fail(r.error());
  // A tagged or continuation answer while no command ran cannot be matched to anything, so the
  // connection is marked broken.
  if (r->kind != Response::Kind::Untagged) {
    broken_ = true;
    return fail(protocolError("an answer while no command ran"));
  }
  absorb(*r);
  return {};
}

Status Client::logout() {
  auto r = run(Command("LOGOUT"));
  // Set before the result is checked, so the client is unusable after a LOGOUT even if it failed.
  loggedOut_ = true;
  if (!r) return fail(r.error());
  return statusOf(*r);
}

}  // namespace bm::mail::imap
