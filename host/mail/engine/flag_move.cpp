// Setting a flag and moving a message: the two operations that are nothing
// but IMAP blocks, plus the cache kept in step between listings.

#include "mail/engine/blocks.h"
#include "mail/engine/engine.h"
#include "mail/engine/errors.h"
#include "mail/engine/folders.h"

namespace bm::mail {

// The flag word is checked before withIMAP is called, so an unknown word fails without any server
// contact.
bm::Status Engine::Flag(const std::string& role, uint32_t uid, const std::string& word) {
  auto change = flagChangeFor(word);
  if (!change) return std::unexpected(userError(err::unknownFlag, {word}));
  return withIMAP([&](ImapConn& conn, const Account& acct) -> bm::Status {
    auto mailbox = mailboxFor(acct, role);
    if (!mailbox) return std::unexpected(mailbox.error());
    if (mailbox->empty()) return std::unexpected(userError(err::noFolder, {role}));
    auto box = selectBox(*conn.client, *mailbox, false);
    if (!box) return std::unexpected(box.error());
    auto cache = FolderCache::load(dir(), accountKey(acct.config), role, o_.cacheFaults);
    // The flag is stored only when checkSameGeneration accepts the loaded cache against the
    // selected box; its failure is returned unchanged.
    if (auto same = checkSameGeneration(cache, *mailbox, *box); !same) return same;
    std::string_view flags[] = {change->flag};
    if (auto st = conn.client->uidStore(uid, change->add, flags); !st) return st;
    // Only a uid already in the cache is updated locally. flagChangeFor yields only \Seen or
    // \Flagged, so anything that is not \Seen sets flagged. The save result is discarded because
    // the server change has already succeeded.
    if (auto it = cache.messages.find(uid); it != cache.messages.end()) {
      (change->flag == "\\Seen" ? it->second.seen : it->second.flagged) = change->add;
      (void)cache.save();
    }
    return {};
  });
}

bm::Status Engine::Move(const std::string& from, uint32_t uid, const std::string& to) {
  return withIMAP([&](ImapConn& conn, const Account& acct) -> bm::Status {
    auto source = mailboxFor(acct, from);
    if (!source) return std::unexpected(source.error());
    auto target = mailboxFor(acct, to);
    if (!target) return std::unexpected(target.error());
    if (source->empty()) return std::unexpected(userError(err::noFolder, {from}));
    if (target->empty()) return std::unexpected(userError(err::noFolder, {to}));
    // Two roles served by the same mailbox count as the same folder, and the move returns success
    // without selecting or touching the cache.
    if (*source == *target) return {};
    auto box = selectBox(*conn.client, *source, false);
    if (!box) return std::unexpected(box.error());
    auto cache = FolderCache::load(dir(), accountKey(acct.config), from, o_.cacheFaults);
    if (auto same = checkSameGeneration(cache, *source, *box); !same) return same;
    if (auto st = moveUID(*conn.client, uid, *target); !st) return st;
    // Once moveUID succeeds, the uid is dropped from the source role's cache so the next listing
    // of that role no longer shows it; the save result is discarded.
    cache.drop(uid);
    (void)cache.save();
    return {};
  });
}

}  // namespace bm::mail
