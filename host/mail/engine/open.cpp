// Opening a message and one of its parts. A listed small message opens from
// its body file; anything else is downloaded again, at most 50 MB, and
// parsed under the engine lock.

#include "base/base64.h"
#include "mail/body.h"
#include "mail/engine/blocks.h"
#include "mail/engine/engine.h"
#include "mail/engine/errors.h"
#include "mail/engine/folders.h"

namespace bm::mail {

// Shared by BodyOf and Attachment inside withIMAP. It checks the role, selects the mailbox and
// accepts the uid only when checkSameGeneration passes. It then downloads the raw message: a fetch
// that finds nothing is messageGone, and a parse failure is unreadable. wanted is handed to
// parseMessage, with kNoPart when no single part is asked for.
Result<ParsedMessage> Engine::fetchParsed(ImapConn& conn, const Account& acct, const std::string& role, uint32_t uid,
                                          int wanted) {
  auto mailbox = mailboxFor(acct, role);
  if (!mailbox) return std::unexpected(mailbox.error());
  if (mailbox->empty()) return std::unexpected(userError(err::noFolder, {role}));
  auto box = selectBox(*conn.client, *mailbox, false);
  if (!box) return std::unexpected(box.error());
  auto cache = FolderCache::load(dir(), accountKey(acct.config), role, o_.cacheFaults);
  if (auto same = checkSameGeneration(cache, *mailbox, *box); !same) return std::unexpected(same.error());
  auto raw = fetchRaw(*conn.client, uid);
  if (!raw) return std::unexpected(raw.error());
  if (!*raw) return std::unexpected(userError(err::messageGone));
  auto parsed = parseMessage(**raw, wanted);
  if (!parsed) return std::unexpected(userError(err::unreadable));
  return std::move(*parsed);
}

// The cached body is tried first under the engine lock, with no network. isRole is checked before
// the role names a cache. On a miss, the message is downloaded and parsed and its body saved, with
// the save result ignored.
Result<Body> Engine::BodyOf(const std::string& role, uint32_t uid) {
  {
    std::lock_guard lock(mu_);
    auto acct = accountLocked();
    if (acct && isRole(role)) {
      auto cache = FolderCache::load(dir(), accountKey(acct->config), role, o_.cacheFaults);
      if (auto b = cache.loadBody(uid)) return std::move(*b);
    }
  }
  Body out;
  auto st = withIMAP([&](ImapConn& conn, const Account& acct) -> bm::Status {
    auto parsed = fetchParsed(conn, acct, role, uid, kNoPart);
    if (!parsed) return std::unexpected(parsed.error());
    out = body(*parsed, role, uid);
    auto cache = FolderCache::load(dir(), accountKey(acct.config), role, o_.cacheFaults);
    (void)cache.saveBody(out);
    return {};
  });
  if (!st) return std::unexpected(st.error());
  return out;
}

Result<std::string> Engine::Attachment(const std::string& role, uint32_t uid, int64_t index) {
  std::string out;
  auto st = withIMAP([&](ImapConn& conn, const Account& acct) -> bm::Status {
    // An index outside 0..INT32_MAX becomes kNoPart rather than a truncated int; for example, -1
    // or 2^31 is then reported as attachmentGone.
    int wanted = index >= 0 && index <= INT32_MAX ? static_cast<int>(index) : kNoPart;
    auto parsed = fetchParsed(conn, acct, role, uid, wanted);
    if (!parsed) return std::unexpected(parsed.error());
    // An index past the last part, or a part without data, is also attachmentGone.
    if (wanted == kNoPart || static_cast<size_t>(wanted) >= parsed->parts.size() || !parsed->parts[wanted].data)
      return std::unexpected(userError(err::attachmentGone));
    // The part's bytes are returned base64-encoded.
    out = base64Encode(*parsed->parts[wanted].data);
    return {};
  });
  if (!st) return std::unexpected(st.error());
  return out;
}

}  // namespace bm::mail
