#pragma once
// The IMAP building blocks the engine's operations share, on a live
// connection under the engine lock.

#include <optional>
#include <string>

#include "base/error.h"
#include "mail/engine/cache.h"
#include "mail/imap/client.h"

namespace bm::mail {

// The message size past which nothing is downloaded to be opened.
inline constexpr uint64_t kMaxOpenedMessage = 52'428'800;

// The selected mailbox when it is this one and writable, else a SELECT.
Result<imap::MailboxStatus> selectBox(imap::Client& client, const std::string& mailbox, bool fresh);

// A UID names a message only within one UIDVALIDITY: when the server's has
// changed since the role's cache was filled, the UID the interface holds may
// now be another message, so message_gone.
Status checkSameGeneration(const FolderCache& cache, const std::string& mailbox, const imap::MailboxStatus& box);

Status deleteUID(imap::Client& client, uint32_t uid);
// UID MOVE when the server can; refused (or not offered), a copy and a
// removal.
Status moveUID(imap::Client& client, uint32_t uid, const std::string& target);

// The whole raw message, nullopt when the server no longer has it;
// too_large (50) past kMaxOpenedMessage, before downloading anything when
// the server's size says so.
Result<std::optional<std::string>> fetchRaw(imap::Client& client, uint32_t uid);

}  // namespace bm::mail
