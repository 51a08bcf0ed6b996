/*
 * Provides the IMAP steps that the engine's operations share on one live connection. selectBox
 * reuses a writable selection of the same mailbox or issues a SELECT. checkSameGeneration compares
 * that result's UIDVALIDITY with the folder cache. deleteUID and moveUID change a single message,
 * and moveUID falls back to a copy followed by deleteUID. fetchRaw fetches twice, the size first
 * and then the body, so that an oversized message is refused before it is downloaded.
 */
#include "mail/engine/blocks.h"

#include "mail/engine/errors.h"

namespace bm::mail {

Result<imap::MailboxStatus> selectBox(imap::Client& client, const std::string& mailbox, bool fresh) {
  const auto& current = client.selected();
  // Reuse needs all three conditions: the caller did not ask for a fresh status, the same mailbox
  // is selected, and that selection is not read-only. Any other case issues a new SELECT.
  if (!fresh && current && current->name == mailbox && !current->readOnly) return *current;
  return client.select(mailbox);
}

Status checkSameGeneration(const FolderCache& cache, const std::string& mailbox, const imap::MailboxStatus& box) {
  // A uidValidity of 0 means the cache holds no generation for this mailbox yet, so nothing is
  // compared. For example, a cache filled at 7 for INBOX and a server now reporting 8 give
  // message_gone.
  if (cache.mailbox == mailbox && cache.uidValidity != 0 && cache.uidValidity != box.uidValidity)
    return std::unexpected(userError(err::messageGone));
  return {};
}

Status deleteUID(imap::Client& client, uint32_t uid) {
  static constexpr std::string_view kDeleted[] = {"\\Deleted"};
  // The flag is stored before any expunge, so a failed STORE leaves the mailbox untouched.
  if (auto st = client.uidStore(uid, true, kDeleted); !st) return st;
  // The capability lookup can fail on its own, and its error is returned instead of a guess.
  auto uidplus = client.hasCapability("UIDPLUS");
  if (!uidplus) return std::unexpected(uidplus.error());
  // Without UIDPLUS the only removal is EXPUNGE, which also removes every
  // other message of the mailbox already marked \Deleted.
  if (!*uidplus) return client.expunge();
  // UID EXPUNGE limited to this one UID leaves other \Deleted messages in place.
  return client.uidExpunge(imap::NumberSet::of({uid}));
}

Status moveUID(imap::Client& client, uint32_t uid, const std::string& target) {
  auto canMove = client.hasCapability("MOVE");
  if (!canMove) return std::unexpected(canMove.error());
  if (*canMove) {
    auto moved = client.uidMove(uid, target);
    if (!moved) return std::unexpected(moved.error());
    // Any outcome other than Moved falls through to the copy-and-remove path below.
    if (*moved == imap::MoveOutcome::Moved) return {};
  }
  // The copy comes first, so a failed copy returns before the original is flagged or removed.
  if (auto st = client.uidCopy(uid, target); !st) return st;
  return deleteUID(client, uid);
}

Result<std::optional<std::string>> fetchRaw(imap::Client& client, uint32_t uid) {
  auto one = imap::NumberSet::of({uid});
  std::optional<uint64_t> size;
  static constexpr std::string_view kSize[] = {"UID", "RFC822.SIZE"};
  auto sized = client.fetch(true, one, kSize, [&](imap::FetchedMessage& m) -> Status {
    // A response for this UID that carries no size counts as 0. It then passes the limit check,
    // and the second check after download still applies.
    if (m.uid == uid) size = m.size.value_or(0);
    return {};
  });
  if (!sized) return std::unexpected(sized.error());
  // No response for the UID means the server no longer has the message. That is a success with
  // nullopt, not an error.
  if (!size) return std::optional<std::string>();
  auto tooLarge = [] { return std::unexpected(userError(err::tooLarge, {"50"})); };
  if (*size > kMaxOpenedMessage) return tooLarge();
  std::optional<std::string> raw;
  static constexpr std::string_view kWhole[] = {"UID", "BODY.PEEK[]"};
  auto got = client.fetch(true, one, kWhole, [&](imap::FetchedMessage& m) -> Status {
    if (m.uid == uid && m.body) raw = std::move(*m.body);
    return {};
  });
  if (!got) return std::unexpected(got.error());
  // The client never holds more than one byte past the limit of a body.
  if (raw && raw->size() > kMaxOpenedMessage) return tooLarge();
  return raw;
}

}  // namespace bm::mail
