/*
 * Tests FolderCache on a temporary directory. They cover the exact index format and permissions,
 * index round trips, rejection of malformed indexes, the in-memory cache for a non-role, removal
 * of body files, and reporting of a failed write through FileFaults.
 */
#include "mail/engine/cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace bm::mail {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

Header header(uint32_t uid) {
  Header h;
  h.uid = uid;
  h.folder = "inbox";
  h.messageId = "<m" + std::to_string(uid) + "@shop.net>";
  h.from = {"Ann", "ann@shop.net"};
  h.subject = "Quote";
  h.date = 1700000000000;
  h.seen = true;
  h.size = 2048;
  return h;
}

struct FailIndex final : FileFaults {
  // Fails every write step with ENOSPC and lets all other steps succeed.
  int inject(FileStep s, std::string_view) override { return s == FileStep::Write ? ENOSPC : 0; }
};

TEST(MailCache, SavesCompactIndexOwnerOnlyAndReadsItBack) {
  TempDir d;
  auto c = FolderCache::load(d.path(), "k1", "inbox");
  c.reset("INBOX", 7);
  c.synced = 42;
  c.messages[12] = header(12);
  c.messages[3] = header(3);
  ASSERT_TRUE(c.save());
  std::string index = d / "cache/k1/inbox/index.json";
  auto text = readFile(index);
  // The 62 characters run through the first message key, which fixes the order of the top-level
  // fields and shows that UID 3 sorts before 12.
  EXPECT_EQ(text.substr(0, 62), R"({"mailbox":"INBOX","uidValidity":7,"synced":42,"messages":{"3")");
  // Optional fields stay out; `to` is always there.
  EXPECT_NE(text.find(R"("to":[],"subject")"), std::string::npos);
  EXPECT_EQ(text.find("inReplyTo"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(index.c_str(), &st), 0);
  // The index is readable only by its owner, and the account's cache folder is accessible only by
  // its owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((d / "cache/k1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto back = FolderCache::load(d.path(), "k1", "inbox");
  EXPECT_EQ(back.mailbox, "INBOX");
  EXPECT_EQ(back.uidValidity, 7u);
  ASSERT_EQ(back.messages.size(), 2u);
  // Equal serialisations show that every stored field survived the round trip.
  EXPECT_EQ(back.indexJson(), c.indexJson());
}

TEST(MailCache, UnreadableIndexesStartEmpty) {
  // Each body is unreadable in a different way: empty, not JSON, an array, a mailbox that is a
  // number, a non-numeric key, UID 0, and a to field that is not an array.
  const char* bodies[] = {"", "not json", "[]", R"({"mailbox":5})", R"({"mailbox":"INBOX","messages":{"x":{}}})",
                          R"({"mailbox":"INBOX","messages":{"0":{}}})",
                          R"({"mailbox":"INBOX","messages":{"4":{"to":"ann"}}})"};
  for (const char* body : bodies) {
    TempDir d;
    std::filesystem::create_directories(d / "cache/k/inbox");
    writeFile(d / "cache/k/inbox/index.json", body);
    auto c = FolderCache::load(d.path(), "k", "inbox");
    EXPECT_EQ(c.mailbox, "") << body;
    EXPECT_TRUE(c.messages.empty()) << body;
    // The directory stays set even when the index is refused.
    EXPECT_FALSE(c.dir().empty());
  }
}

TEST(MailCache, ANonRoleCacheLivesInMemoryOnly) {
  TempDir d;
  // isRole refuses "INBOX", so the cache gets no directory and save writes nothing.
  auto c = FolderCache::load(d.path(), "k", "INBOX");
  EXPECT_TRUE(c.dir().empty());
  c.messages[1] = header(1);
  ASSERT_TRUE(c.save());
  EXPECT_FALSE(std::filesystem::exists(d / "cache"));
}

TEST(MailCache, DropAndResetRemoveBodyFiles) {
  TempDir d;
  auto c = FolderCache::load(d.path(), "k", "inbox");
  c.reset("INBOX", 1);
  for (uint32_t uid : {1u, 2u}) {
    c.messages[uid] = header(uid);
    Body b;
    b.uid = uid;
    b.folder = "inbox";
    b.text = "hello";
    // The attachment gives loadBody a nested array to read back.
    b.attachments.push_back({0, "a.pdf", "application/pdf", 10, false, ""});
    ASSERT_TRUE(c.saveBody(b));
  }
  ASSERT_TRUE(c.loadBody(1));
  EXPECT_EQ(c.loadBody(2)->attachments.at(0).name, "a.pdf");
  c.drop(1);
  EXPECT_FALSE(std::filesystem::exists(c.bodyPath(1)));
  EXPECT_FALSE(c.loadBody(1));
  c.reset("INBOX", 2);
  EXPECT_FALSE(std::filesystem::exists(c.bodyPath(2)));
  EXPECT_TRUE(c.messages.empty());
  // A body that does not read back is simply missing: it is fetched again.
  writeFile(c.bodyPath(9), "{\"uid\":\"nine\"}");
  EXPECT_FALSE(c.loadBody(9));
}

TEST(MailCache, AFailedIndexWriteIsReported) {
  TempDir d;
  FailIndex faults;
  auto c = FolderCache::load(d.path(), "k", "inbox", &faults);
  c.reset("INBOX", 1);
  auto st = c.save();
  ASSERT_FALSE(st);
  // The injected errno reaches the caller in sysErrno.
  EXPECT_EQ(st.error().sysErrno, ENOSPC);
}

}  // namespace
}  // namespace bm::mail
