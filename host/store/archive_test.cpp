/*
 * Tests archive copies and workspace removal against a real temporary folder, using a manual
 * clock, injectable file faults and a fake sealer. Each test gets a fresh fixture, so the clock
 * starts at the same value and the data folder is empty. The tests check both the records the
 * store returns and the files left under dir/archive.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/fs.h"
#include "store/names.h"
#include "store/store.h"
#include "store/test_support.h"

namespace bm::store {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Members are built in order, so the clock, faults and sealer exist before the Store that points
// at them; the clock only moves when a test advances it.
struct ArchiveTest : ::testing::Test {
  TempDir tmp;
  std::string dir = tmp / "workspaces";
  ManualClock clock{1'700'000'000'000};
  Faults faults;
  std::shared_ptr<FakeSealer> sealer = std::make_shared<FakeSealer>("me");
  Store store{[&] {
    Options o;
    o.dir = dir;
    o.sealer = sealer;
    o.clock = &clock;
    o.faults = &faults;
    return o;
  }()};
  // Path of a file inside the archive folder.
  std::string archived(std::string_view name) const { return dir + "/archive/" + std::string(name); }
};

std::vector<int64_t> stampsOf(const std::vector<Archive>& list) {
  std::vector<int64_t> out;
  for (const auto& a : list) out.push_back(a.savedAt);
  return out;
}

TEST_F(ArchiveTest, StampsStayUniqueAndRiseWhenTheClockStepsBack) {
  auto a = store.SaveArchive("w", "before-reset", "{}");
  auto b = store.SaveArchive("w", "before-reset", "{}");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->savedAt, 1'700'000'000'000);
  // a holds the clock's value, so b takes the next millisecond and its name carries that stamp.
  EXPECT_EQ(b->savedAt, 1'700'000'000'001);
  EXPECT_EQ(b->name, "w.before-reset.1700000000001.json");
  // Stepping the clock back a minute still puts c above b, and bytes counts the 8 plain
  // characters; v has no copies, so its stamp is the stepped-back clock itself.
  clock.advance(-60'000);
  auto c = store.SaveArchive("w", "other", "not json");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->savedAt, 1'700'000'000'002);
  EXPECT_EQ(c->bytes, 8);
  // Another document's stamps are its own.
  EXPECT_EQ(store.SaveArchive("v", "x", "{}")->savedAt, clock.nowMs());
}

// Remove leaves one deleted copy at the starting clock. Eleven saves a second apart then bring the
// plain copies to eleven, so the last save prunes the oldest, [0]. Ten saved copies remain, plus
// the deleted one, which is oldest and so last in the newest-first list.
TEST_F(ArchiveTest, PruningKeepsTenAndNeverTouchesDeletedCopies) {
  ASSERT_TRUE(store.Write("w", "[-1]"));
  ASSERT_TRUE(store.Remove("w"));  // one "deleted" archive
  for (int i = 0; i < 11; ++i) {
    clock.advance(1000);
    ASSERT_TRUE(store.SaveArchive("w", i % 2 ? "odd" : "even", "[" + std::to_string(i) + "]"));
  }
  auto list = store.Archives("w");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 11u);
  EXPECT_EQ(list->back().tag, "deleted");
  // The oldest of the eleven (tag "even", content [0]) is gone.
  for (const auto& a : *list) EXPECT_NE(store.ReadArchive(a.name).value(), "[0]");
  auto stamps = stampsOf(*list);
  // Reversed, the stamps must rise, meaning the list itself falls from newest to oldest.
  EXPECT_TRUE(std::is_sorted(stamps.rbegin(), stamps.rend()));
}

TEST_F(ArchiveTest, Validation) {
  struct Case {
    std::string id, tag, text;
    std::string error;
  };
  // Each case breaks one rule: upper case, empty, 41 characters and a dot all fail the tag check.
  const Case cases[] = {
      {"w", "Before-Reset", "{}", "invalid: an archive tag is 1 to 40 lower-case letters, digits or dashes"},
      {"w", "", "{}", "invalid: an archive tag is 1 to 40 lower-case letters, digits or dashes"},
      {"w", std::string(41, 'a'), "{}", "invalid: an archive tag is 1 to 40 lower-case letters, digits or dashes"},
      {"w", "a.b", "{}", "invalid: an archive tag is 1 to 40 lower-case letters, digits or dashes"},
      {"", "t", "{}", "invalid: a workspace id is 1 to 200 characters"},
      {"w", "t", std::string(kMaxBytes + 1, ' '), "too_large: the copy is over the size limit"},
  };
  for (const auto& c : cases) {
    auto r = store.SaveArchive(c.id, c.tag, c.text);
    ASSERT_FALSE(r) << c.tag;
    EXPECT_EQ(r.error().text(), c.error);
  }
  // None of the failing calls created the archive folder.
  EXPECT_FALSE(fs::exists(dir + "/archive"));
}

TEST_F(ArchiveTest, LongIdsAndTagsFailBeforeAnyFileIsTouched) {
  std::string id(100, 'A');  // a hex base of 202 characters
  ASSERT_TRUE(store.Write(id, "{}"));
  // 202 + 40 + two dots + 15 stamp digits + ".json" is 264 before the temporary suffix, which the
  // test expects to exceed the name limit.
  auto r = store.SaveArchive(id, std::string(40, 't'), "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "invalid");
  EXPECT_FALSE(fs::exists(dir + "/archive"));
  // A short tag fits with the same id; the second Write leaves a backup, so Remove moves two files
  // under its longer deleted tags.
  ASSERT_TRUE(store.SaveArchive(id, "short", "{}"));
  ASSERT_TRUE(store.Write(id, "[1]"));
  auto removed = store.Remove(id);
  ASSERT_TRUE(removed) << removed.error().text();
  EXPECT_EQ(removed->moved.size(), 2u);
}

TEST_F(ArchiveTest, ReadArchiveNames) {
  ASSERT_TRUE(store.SaveArchive("w", "t", "plain text"));
  auto list = store.Archives("w");
  EXPECT_EQ(store.ReadArchive((*list)[0].name).value(), "plain text");
  struct Case {
    std::string name, error;
  };
  // The first four aren't archive names at all; the fifth parses but no such file exists, so the
  // load fails as io.
  const Case cases[] = {
      {"../w.t.1.json", "invalid: unknown archive"},
      {"a\\w.t.1.json", "invalid: unknown archive"},
      {"w.1.json", "invalid: unknown archive"},
      {"w.t.1", "invalid: unknown archive"},
      {"w.t.5.json", "io: can't read the copy"},
  };
  for (const auto& c : cases) EXPECT_EQ(store.ReadArchive(c.name).error().text(), c.error) << c.name;
  // A copy sealed for another user is written straight into the folder and must come back as
  // locked.
  writeFile(archived("w.t.6.json"), sealedAs("someone-else", "x"));
  EXPECT_EQ(store.ReadArchive("w.t.6.json").error().text(),
            "locked: w.t.6.json was encrypted for another user or on another computer, so it can't be "
            "opened here; it is left untouched");
}

TEST_F(ArchiveTest, ListingIsNewestFirstWithSizesOnDisk) {
  EXPECT_TRUE(store.Archives("w")->empty());
  ASSERT_TRUE(store.SaveArchive("w", "a", "{}"));
  clock.advance(5);
  ASSERT_TRUE(store.SaveArchive("w", "b", "[1]"));
  ASSERT_TRUE(store.SaveArchive("v", "c", "[1]"));
  // A directory with a well-formed name and a file whose name doesn't parse are both left out of
  // w's list, as is v's copy.
  fs::create_directories(archived("w.dir.9.json"));
  writeFile(archived("w.bad name.9.json"), "x");
  auto list = store.Archives("w");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].tag, "b");
  EXPECT_EQ((*list)[0].id, "w");
  EXPECT_EQ((*list)[0].bytes, static_cast<int64_t>(fs::file_size(archived((*list)[0].name))));
  // "[1]" is 3 bytes as text, so a larger size shows the listed figure is the sealed file on disk.
  EXPECT_GT((*list)[0].bytes, 3);  // sealed on disk
}

TEST_F(ArchiveTest, RemoveMovesEverythingMainLast) {
  // Two writes leave a main file and a backup, and the damaged copy makes three files to move;
  // other.json belongs to another workspace.
  ASSERT_TRUE(store.Write("w", "[1]"));
  ASSERT_TRUE(store.Write("w", "[2]"));
  writeFile(dir + "/w.json.corrupt-5", "broken");
  writeFile(dir + "/other.json", "{}");
  auto r = store.Remove("w");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(r->found);
  EXPECT_EQ(r->archiveDir, dir + "/archive");
  ASSERT_EQ(r->moved.size(), 3u);
  const char* tags[] = {"deleted-damaged", "deleted-previous", "deleted"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r->moved[i].tag, tags[i]);
    // The clock doesn't move, so the three moves take consecutive stamps starting at now.
    EXPECT_EQ(r->moved[i].savedAt, clock.nowMs() + i);
    EXPECT_TRUE(fs::exists(archived(r->moved[i].name)));
  }
  // 6 is the length of "broken", taken from the stat before the move.
  EXPECT_EQ(r->moved[0].bytes, 6);
  EXPECT_EQ(store.ReadArchive(r->moved[2].name).value(), "[2]");
  EXPECT_FALSE(store.Read("w")->found);
  EXPECT_TRUE(fs::exists(dir + "/other.json"));
  // Deleted copies are never pruned, however many there are.
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(store.Write("w", "[3]"));
    ASSERT_TRUE(store.Remove("w"));
  }
  // 3 + 12 = 15: each cycle adds one deleted copy, and none is pruned.
  EXPECT_EQ(store.Archives("w")->size(), 15u);
}

TEST_F(ArchiveTest, RemoveTakesTheNextFreeStamp) {
  ASSERT_TRUE(store.Write("w", "[1]"));
  // A stray file with a stamp below the archives' newest but in the way.
  fs::create_directories(dir + "/archive");
  // The stray file's stamp equals the clock, so nextStamp starts the removal one above it, and the
  // stray file is left as it was.
  writeFile(archived("w.deleted.1700000000000.json"), "x");
  auto r = store.Remove("w");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->moved[0].savedAt, 1'700'000'000'001);
  EXPECT_EQ(readFile(archived("w.deleted.1700000000000.json")), "x");
}

TEST_F(ArchiveTest, RemoveOfNothingAndOfInternalRecords) {
  // No data folder exists yet.
  auto r = store.Remove("w");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->found);
  EXPECT_TRUE(r->moved.empty());
  ASSERT_TRUE(store.Write("v", "{}"));
  // A data folder holding only v's file still means nothing to remove for w, and no archive folder
  // is made.
  r = store.Remove("w");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->found);
  EXPECT_FALSE(fs::exists(dir + "/archive"));
  EXPECT_EQ(store.Remove("_settings").error().text(), "invalid: internal records can't be removed");
}

TEST_F(ArchiveTest, AFailedMoveLeavesTheDocumentReadable) {
  ASSERT_TRUE(store.Write("w", "[1]"));
  ASSERT_TRUE(store.Write("w", "[2]"));
  writeFile(dir + "/w.json.corrupt-5", "broken");
  // The injected EIO lets the damaged copy move but fails the backup's move, as the expected
  // message shows.
  faults.failStep = FileStep::Rename;
  faults.err = EIO;
  faults.fromCall = 2;
  auto r = store.Remove("w");
  // Cleared so the checks that follow run without the injected error.
  faults.err = 0;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "io: can't move w.json.bak to the archive folder; the workspace wasn't deleted");
  EXPECT_EQ(store.Archives("w")->size(), 1u);
  // The main file, due to move last, was never touched, so it still reads the newest content
  // without any recovery.
  EXPECT_EQ(store.Read("w")->data, "[2]");
  EXPECT_FALSE(store.Read("w")->recovered);
}

}  // namespace
}  // namespace bm::store
