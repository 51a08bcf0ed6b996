/*
 * Tests writeFileAtomic, the rename retry and readFileCapped in a temporary folder, with FailAt as
 * the FileFaults seam: it makes one named step fail with a chosen errno and counts how often that
 * step was reached. The tests check the target's content and the number of entries in the folder,
 * so a leftover temporary file shows up as an extra entry. The rename test uses ManualClock, so
 * the back-off is measured instead of waited for.
 */
#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/fs.h"
#include "testing/temp_dir.h"

namespace bm {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Only its own step fails and is counted; every other step gets 0, so calls tells how many times
// that one step was reached.
struct FailAt final : FileFaults {
  FileStep step;
  int err;
  int calls = 0;
  FailAt(FileStep s, int e) : step(s), err(e) {}
  int inject(FileStep s, std::string_view) override {
    if (s != step) return 0;
    ++calls;
    return err;
  }
};

// directory_iterator skips "." and "..", so only real entries are counted.
size_t filesIn(const std::string& dir) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(AtomicWrite, ReplacesWholeFileOwnerOnly) {
  TempDir d;
  std::string target = d / "doc.json";
  writeFile(target, "old");
  std::string_view pieces[] = {"new ", "content"};
  ASSERT_TRUE(writeFileAtomic(target, pieces));
  EXPECT_EQ(readFile(target), "new content");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // No mode was given, so the default 0600 applies.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the target remains, so the temporary file did not stay behind.
  EXPECT_EQ(filesIn(d.path()), 1u);
}

TEST(AtomicWrite, AFailedStepLeavesTheTargetAndNoTemporaryFile) {
  const FileStep steps[] = {FileStep::Create, FileStep::Write, FileStep::Flush, FileStep::Close,
                            FileStep::BeforeRename, FileStep::Rename};
  // Each step gets a fresh folder, so a file left by one step cannot hide another step's result.
  for (FileStep step : steps) {
    TempDir d;
    std::string target = d / "doc.json";
    writeFile(target, "old");
    FailAt faults(step, ENOSPC);
    AtomicWriteOptions o;
    o.faults = &faults;
    // This callback succeeds, so a failure reported at BeforeRename can only come from the
    // injected fault.
    o.beforeRename = [] { return Status{}; };
    std::string_view pieces[] = {"new"};
    auto r = writeFileAtomic(target, pieces, o);
    ASSERT_FALSE(r) << int(step);
    EXPECT_EQ(r.error().step, step);
    // At every step, the before-rename one included, the injected errno comes back as sysErrno.
    EXPECT_EQ(r.error().error.sysErrno, ENOSPC);
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(filesIn(d.path()), 1u) << int(step);
  }
}

TEST(AtomicWrite, ANonDurableWriteNeverFlushes) {
  TempDir d;
  std::string target = d / "index.json";
  FailAt faults(FileStep::Flush, EIO);
  AtomicWriteOptions o;
  o.faults = &faults;
  o.durable = false;
  std::string_view pieces[] = {"{}"};
  ASSERT_TRUE(writeFileAtomic(target, pieces, o));
  // The count is zero: with durable false the flush step is never consulted at all.
  EXPECT_EQ(faults.calls, 0);
  EXPECT_EQ(readFile(target), "{}");
}

TEST(AtomicWrite, BeforeRenameErrorIsPassedThrough) {
  TempDir d;
  std::string target = d / "doc.json";
  AtomicWriteOptions o;
  o.beforeRename = [] { return Status(fail("locked", "nope")); };
  std::string_view pieces[] = {"x"};
  auto r = writeFileAtomic(target, pieces, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error.code, "locked");
  // Zero entries: the callback's failure leaves no temporary file, and no target was ever there.
  EXPECT_EQ(filesIn(d.path()), 0u);
}

TEST(AtomicWrite, RenameRetriesWithGrowingPauses) {
  TempDir d;
  ManualClock clock;
  FailAt faults(FileStep::Rename, EBUSY);
  EXPECT_EQ(renameWithRetry(d / "a", d / "b", 6, 30, clock, &faults), EBUSY);
  EXPECT_EQ(faults.calls, 6);
  // Six attempts wait n*30 before attempt n, counting from 0: nothing before the first, then 30,
  // 60, 90, 120 and 150, which is 450 ms in all.
  EXPECT_EQ(clock.slept(), 30 + 60 + 90 + 120 + 150);

  FailAt missing(FileStep::Rename, ENOENT);
  EXPECT_EQ(renameWithRetry(d / "a", d / "b", 6, 30, clock, &missing), ENOENT);
  // ENOENT ends the attempts after the first one.
  EXPECT_EQ(missing.calls, 1);
}

TEST(AtomicWrite, KeepsAGivenModificationTime) {
  TempDir d;
  std::string target = d / "doc.json";
  AtomicWriteOptions o;
  o.mtimeNs = 1'600'000'000'123'456'789;
  std::string_view pieces[] = {"x"};
  ASSERT_TRUE(writeFileAtomic(target, pieces, o));
  EXPECT_EQ(statNoFollow(target)->mtimeNs, 1'600'000'000'123'456'789);
}

TEST(ReadCapped, LimitsAndOddFiles) {
  TempDir d;
  writeFile(d / "ok", "12345");
  writeFile(d / "big", "123456");
  ASSERT_EQ(symlink((d / "ok").c_str(), (d / "link").c_str()), 0);
  ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0);

  // The cap is inclusive: five bytes are read under a cap of five.
  EXPECT_EQ(readFileCapped(d / "ok", 5).value(), "12345");
  auto big = readFileCapped(d / "big", 5);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, ReadFailure::TooLarge);
  // The reported size is the file's own, 6, not the cap.
  EXPECT_EQ(big.error().size, 6);

  const char* refused[] = {"link", "fifo", "missing"};
  for (auto name : refused) {
    auto r = readFileCapped(d / name, 100);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind, ReadFailure::Os) << name;
  }
  EXPECT_EQ(readFileCapped(d / "missing", 100).error().err, ENOENT);
}

}  // namespace
}  // namespace bm
