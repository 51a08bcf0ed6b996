/*
 * Checks folder detection against a table of recorded listings, then role lookup and flag words.
 * Each detection case compares whole Folders values through their JSON dumps, so a mismatch shows
 * every role at once. The expected values list inbox, sent, drafts, trash, archive and junk in
 * that order, as the first case bears out.
 */
#include "mail/engine/folders.h"

#include <gtest/gtest.h>

#include "mail/engine/errors.h"

namespace bm::mail {
namespace {

// Builds a MailboxInfo whose attribute list is empty unless one is given.
MailboxInfo box(std::string name, std::vector<std::string> attrs = {}) { return {std::move(name), std::move(attrs)}; }

TEST(MailFolders, DetectFoldersFromRecordedListings) {
  struct Case {
    const char* what;
    std::vector<MailboxInfo> list;
    bool gmail;
    Folders want;
  } cases[] = {
      {"special-use attributes",
       {box("Drafts", {"\\HasNoChildren", "\\Drafts"}), box("Outbox", {"\\Sent"}), box("Bin", {"\\Trash"}),
        box("Spam", {"\\Junk"}), box("Old", {"\\Archive"}), box("INBOX")},
       false,
       {"INBOX", "Outbox", "Drafts", "Bin", "Old", "Spam"}},
      {"names only", {box("Sent Items"), box("INBOX.Trash"), box("Junk E-mail")}, false,
       {"INBOX", "Sent Items", "", "INBOX.Trash", "", "Junk E-mail"}},
      {"Sent preferred to INBOX.Sent", {box("INBOX.Sent"), box("Sent")}, false, {"INBOX", "Sent", "", "", "", ""}},
      {"a \\Noselect archive is skipped, a later name may match",
       {box("Archive", {"\\Noselect"}), box("Archives")}, false, {"INBOX", "", "", "", "Archives", ""}},
      {"lower-case name keeps its spelling", {box("sent items")}, false, {"INBOX", "sent items", "", "", "", ""}},
      {"first \\Sent wins", {box("A", {"\\Sent"}), box("B", {"\\Sent"})}, false, {"INBOX", "A", "", "", "", ""}},
      {"Gmail archive is \\All even beside \\Archive",
       {box("[Gmail]/All Mail", {"\\All"}), box("Archive", {"\\Archive"}), box("[Gmail]/Sent Mail", {"\\Sent"})},
       true,
       {"INBOX", "[Gmail]/Sent Mail", "", "", "[Gmail]/All Mail", ""}},
      {"Gmail archive by name without attributes", {box("[Google Mail]/All Mail"), box("Archive")}, true,
       {"INBOX", "", "", "", "[Google Mail]/All Mail", ""}},
      {"Inbox is never another role", {box("Inbox", {"\\Sent", "\\Trash"})}, false, {"INBOX", "", "", "", "", ""}},
      {"\\NonExistent and case of attributes", {box("Trash", {"\\NONEXISTENT"}), box("Deleted Items", {"\\TRASH"})},
       false,
       {"INBOX", "", "", "Deleted Items", "", ""}},
  };
  // Every case runs even after one fails, since EXPECT_EQ does not stop the loop.
  for (const auto& c : cases) {
    auto f = detectFolders(c.list, c.gmail);
    // The case's description is streamed onto a failure to show which listing broke.
    EXPECT_EQ(dumpJson(toJson(f)), dumpJson(toJson(c.want))) << c.what;
  }
}

TEST(MailFolders, RolesMapToMailboxesAndNothingElse) {
  Account a;
  a.folders = {"INBOX", "Sent", "", "Trash", "", ""};
  EXPECT_EQ(*mailboxFor(a, "sent"), "Sent");
  EXPECT_EQ(*mailboxFor(a, "archive"), "");
  // The whole error text is pinned: the code, then "|", then the message quoting the role exactly
  // as given.
  EXPECT_EQ(mailboxFor(a, "Inbox").error().text(), "unknown_folder|Inbox: Unknown folder \"Inbox\".");
  EXPECT_EQ(mailboxFor(a, "Sent").error().code, err::unknownFolder);
}

TEST(MailFolders, FlagWords) {
  EXPECT_EQ(flagChangeFor(" Seen ")->flag, "\\Seen");
  EXPECT_TRUE(flagChangeFor("SEEN")->add);
  EXPECT_FALSE(flagChangeFor("unseen")->add);
  EXPECT_EQ(flagChangeFor("flagged")->flag, "\\Flagged");
  EXPECT_FALSE(flagChangeFor("unflagged")->add);
  // A word outside the four known ones gives nullopt, and so does the empty string.
  EXPECT_FALSE(flagChangeFor("read"));
  EXPECT_FALSE(flagChangeFor(""));
}

}  // namespace
}  // namespace bm::mail
