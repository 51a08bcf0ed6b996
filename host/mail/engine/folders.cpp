/*
 * Decides which server mailbox serves each folder role, and turns role names and flag words into
 * what the IMAP calls need. detectFolders scans a listing once. It indexes each selectable mailbox
 * other than INBOX by lower-case name and, through special-use attributes, by role, keeping the
 * first match for each key. Each role then takes its attributed mailbox, or else the first
 * well-known name present. mailboxFor reads that result back from the account, and flagChangeFor
 * maps a word to a flag and a direction.
 */
#include "mail/engine/folders.h"

#include <array>
#include <map>
#include <span>

#include "mail/engine/errors.h"
#include "mail/text.h"

namespace bm::mail {

namespace {

struct SpecialUse {
  std::string_view attribute;  // lower case
  std::string_view role;
};
// The attributes are written in lower case because detectFolders lowers the server's spelling
// before comparing; "\all" is consulted only for Gmail accounts, where it supplies the archive
// role.
constexpr std::array<SpecialUse, 6> kSpecialUse{{
    {"\\sent", "sent"},
    {"\\drafts", "drafts"},
    {"\\trash", "trash"},
    {"\\junk", "junk"},
    {"\\archive", "archive"},
    {"\\all", "all"},
}};

// Well-known names, first preferred, for servers that announce nothing.
constexpr std::string_view kSentNames[] = {"Sent",        "Sent Items",        "Sent Messages",
                                           "INBOX.Sent",  "[Gmail]/Sent Mail", "Sent Mail",
                                           "INBOX.Sent Items", "INBOX.Sent Messages", "[Google Mail]/Sent Mail"};
constexpr std::string_view kDraftsNames[] = {"Drafts", "INBOX.Drafts", "[Gmail]/Drafts", "Draft", "[Google Mail]/Drafts"};
constexpr std::string_view kTrashNames[] = {"Trash",       "Deleted Items",         "Deleted Messages",
                                            "INBOX.Trash", "[Gmail]/Trash",         "INBOX.Deleted Items",
                                            "INBOX.Deleted Messages", "[Google Mail]/Trash", "Bin",
                                            "[Gmail]/Bin", "[Google Mail]/Bin"};
constexpr std::string_view kJunkNames[] = {"Junk",       "Spam",       "Junk E-mail", "[Gmail]/Spam",     "Junk Email",
                                           "INBOX.Junk", "INBOX.Spam", "Bulk Mail",   "[Google Mail]/Spam"};
constexpr std::string_view kArchiveNames[] = {"Archive", "INBOX.Archive", "Archives", "INBOX.Archives"};
// Used in place of kArchiveNames when the account is Gmail.
constexpr std::string_view kGmailArchiveNames[] = {"[Gmail]/All Mail", "[Google Mail]/All Mail"};

bool hasAttribute(const MailboxInfo& m, std::string_view lower) {
  for (const auto& a : m.attributes)
    if (asciiLower(a) == lower) return true;
  return false;
}

// byLowerName maps a lower-cased name to the server's own spelling, so names match in any case but
// are returned as spelled. byRole uses std::less<> so pick can look up a string_view directly.
struct Seen {
  std::map<std::string, std::string> byLowerName;
  std::map<std::string, std::string, std::less<>> byRole;

  // An attribute announcement beats any name; for example, a mailbox "Outbox" marked \Sent wins
  // over one literally named "Sent".
  std::string pick(std::string_view role, std::span<const std::string_view> names) const {
    if (auto it = byRole.find(role); it != byRole.end()) return it->second;
    return byName(names);
  }
  std::string byName(std::span<const std::string_view> names) const {
    // The order of the names list decides, not the order of the listing: with "INBOX.Sent" and
    // "Sent" both listed, "Sent" comes earlier in kSentNames and wins.
    for (auto n : names)
      if (auto it = byLowerName.find(asciiLower(n)); it != byLowerName.end()) return it->second;
    return {};
  }
};

}  // namespace

bool isRole(std::string_view role) {
  for (auto r : kRoles)
    if (r == role) return true;
  return false;
}

Folders detectFolders(const std::vector<MailboxInfo>& mailboxes, bool gmail) {
  Seen seen;
  for (const auto& m : mailboxes) {
    // \Noselect and \NonExistent mailboxes are never offered. INBOX, in any case, is skipped, so
    // it can serve no role but inbox even if it carries \Sent or \Trash.
    if (hasAttribute(m, "\\noselect") || hasAttribute(m, "\\nonexistent") || equalsNoCase(m.name, "INBOX")) continue;
    // try_emplace keeps the first spelling when names differ only in case; the same holds below,
    // where the first mailbox announcing a role keeps it.
    seen.byLowerName.try_emplace(asciiLower(m.name), m.name);
    for (const auto& a : m.attributes) {
      auto lower = asciiLower(a);
      for (const auto& su : kSpecialUse)
        if (su.attribute == lower) seen.byRole.try_emplace(std::string(su.role), m.name);
    }
  }
  Folders f;
  f.inbox = "INBOX";
  f.sent = seen.pick("sent", kSentNames);
  f.drafts = seen.pick("drafts", kDraftsNames);
  f.trash = seen.pick("trash", kTrashNames);
  f.junk = seen.pick("junk", kJunkNames);
  // For Gmail the archive is the \All mailbox, even when another mailbox announces \Archive.
  f.archive = gmail ? seen.pick("all", kGmailArchiveNames) : seen.pick("archive", kArchiveNames);
  return f;
}

Result<std::string> mailboxFor(const Account& a, std::string_view role) {
  const Folders& f = a.folders;
  if (role == "inbox") return f.inbox;
  if (role == "sent") return f.sent;
  if (role == "drafts") return f.drafts;
  if (role == "trash") return f.trash;
  if (role == "archive") return f.archive;
  if (role == "junk") return f.junk;
  // Role names match exactly and only in lower case, so "Inbox" or "Sent" is unknown_folder.
  return std::unexpected(userError(err::unknownFolder, {std::string(role)}));
}

std::optional<FlagChange> flagChangeFor(std::string_view word) {
  // Surrounding spaces and letter case are ignored: " Seen " and "SEEN" both give {"\Seen", add}.
  auto w = asciiLower(trimSpace(word));
  if (w == "seen") return FlagChange{"\\Seen", true};
  if (w == "unseen") return FlagChange{"\\Seen", false};
  if (w == "flagged") return FlagChange{"\\Flagged", true};
  if (w == "unflagged") return FlagChange{"\\Flagged", false};
  return std::nullopt;
}

}  // namespace bm::mail
