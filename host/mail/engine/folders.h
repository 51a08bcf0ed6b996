#pragma once
// Folder roles: the interface speaks of six roles, never of server mailbox
// names. Which mailbox serves each role is decided once, when the account
// connects, from what the server's listing announces.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "mail/engine/config.h"

namespace bm::mail {

inline constexpr std::string_view kRoles[] = {"inbox", "sent", "drafts", "trash", "archive", "junk"};
bool isRole(std::string_view role);

struct MailboxInfo {
  std::string name;  // as the server spells it
  std::vector<std::string> attributes;
};

Folders detectFolders(const std::vector<MailboxInfo>& mailboxes, bool gmail);

// The mailbox serving `role` (possibly empty: the account has none);
// unknown_folder for anything but the six role names.
Result<std::string> mailboxFor(const Account& a, std::string_view role);

struct FlagChange {
  std::string flag;  // "\\Seen" or "\\Flagged"
  bool add = false;
};
// The change a flag word asks for, trimmed and compared in lower case.
std::optional<FlagChange> flagChangeFor(std::string_view word);

}  // namespace bm::mail
