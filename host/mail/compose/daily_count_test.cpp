/*
 * Tests the daily recipient limit against real files in a temporary folder. Rows seed
 * sent-count.json with good, stale, corrupt or oversized content and compare the file bytes after
 * reserveDaily. Other tests check file modes, a release that happens only once, injected failures
 * at each file step and the reset at local midnight. FailStep injects an errno at one chosen
 * FileStep. Its default err of 0 injects nothing.
 */
#include "mail/compose/daily_count.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/clock.h"
#include "testing/temp_dir.h"

namespace bm::mail {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// 2026-12-15 12:00 local time in a zone one hour east of UTC.
constexpr int64_t kNoon = 1'797'332'400'000;
const FixedZone kZone(3600);

struct FailStep final : FileFaults {
  FileStep step = FileStep::Read;
  int err = 0;
  // Returns err only at the chosen step, and 0 everywhere else.
  int inject(FileStep s, std::string_view) override { return s == step ? err : 0; }
};

std::string countFile(std::string_view day, std::string_view count) {
  // The rows compare bytes, so this must match what dumpJson writes: day first, then count, with
  // no spaces.
  return "{\"day\":\"" + std::string(day) + "\",\"count\":" + std::string(count) + "}";
}

TEST(DailyCount, ReservesAgainstWhatTheFileHolds) {
  struct Row {
    const char* name;
    std::string file;  // "" for no file
    int64_t n;
    std::string want;  // the file after, or the error text
  };
  const std::string today = "2026-12-15";
  const Row rows[] = {
      {"no file", "", 3, countFile(today, "3")},
      {"199 + 1", countFile(today, "199"), 1, countFile(today, "200")},
      {"199 + 2", countFile(today, "199"), 2,
       "daily_limit|200|1: Brindlemoor sends to at most 200 recipients a day. Recipients left today: 1. Send this "
       "email tomorrow."},
      {"over the limit already", countFile(today, "250"), 1, "daily_limit|200|0"},
      {"a count too large to hold", countFile(today, "18446744073709551615"), 1, "daily_limit|200|0"},
      {"yesterday's file", countFile("2026-12-14", "200"), 4, countFile(today, "4")},
      {"corrupt file", "{\"day\":\"2026-12-15\",\"cou", 5, countFile(today, "5")},
      {"not an object", "[1,2]", 5, countFile(today, "5")},
      {"negative count", countFile(today, "-7"), 2, countFile(today, "2")},
      {"count of another type", countFile(today, "\"150\""), 2, countFile(today, "2")},
      {"fractional count", countFile(today, "150.5"), 2, countFile(today, "2")},
      {"no count", "{\"day\":\"2026-12-15\"}", 2, countFile(today, "2")},
      {"a file too large to be ours", countFile(today, "150") + std::string(5000, ' '), 2, countFile(today, "2")},
  };
  // Each row gets its own folder, so no state leaks between rows.
  for (const auto& r : rows) {
    TempDir d;
    std::string path = d / "sent-count.json";
    if (!r.file.empty()) writeFile(path, r.file);
    auto got = reserveDaily(d.path(), kNoon, kZone, r.n);
    // Limit rows match on a prefix, so a row can give only the code and arguments. The file must
    // then be left exactly as seeded.
    if (r.want.starts_with("daily_limit")) {
      ASSERT_FALSE(got) << r.name;
      EXPECT_TRUE(got.error().text().starts_with(r.want)) << r.name << ": " << got.error().text();
      EXPECT_EQ(readFile(path), r.file) << r.name;  // unchanged
      continue;
    }
    ASSERT_TRUE(got) << r.name << ": " << got.error().text();
    EXPECT_EQ(readFile(path), r.want) << r.name;
  }
}

TEST(DailyCount, ReleaseWritesTheOldCountBack) {
  TempDir d;
  std::string path = d / "mail/sent-count.json";
  // The reservation creates both the mail folder and the file, whose modes are checked next.
  auto first = reserveDaily(d / "mail", kNoon, kZone, 150);
  ASSERT_TRUE(first);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((d / "mail").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto second = reserveDaily(d / "mail", kNoon, kZone, 30);
  ASSERT_TRUE(second);
  EXPECT_EQ(readFile(path), countFile("2026-12-15", "180"));
  second->release();
  EXPECT_EQ(readFile(path), countFile("2026-12-15", "150"));
  // A release only undoes its own reservation, once.
  ASSERT_TRUE(reserveDaily(d / "mail", kNoon, kZone, 10));
  // This second release of the same reservation does nothing. The later reservation of 10 stays,
  // and the file keeps 160.
  second->release();
  EXPECT_EQ(readFile(path), countFile("2026-12-15", "160"));
}

TEST(DailyCount, FileFailures) {
  struct Row {
    FileStep step;
    int err;
    std::string want;
  };
  const Row rows[] = {
      {FileStep::Read, EACCES,
       "counter_failed|Permission+denied: Couldn't read today's send count: Permission denied"},
      {FileStep::Read, EIO, "counter_failed|Input%2Foutput+error: Couldn't read today's send count: Input/output error"},
      {FileStep::Write, ENOSPC,
       "counter_failed|No+space+left+on+device: Couldn't save today's send count: No space left on device"},
      {FileStep::Rename, EROFS,
       "counter_failed|Read-only+file+system: Couldn't save today's send count: Read-only file system"},
  };
  // A fault at any step leaves the seeded count of 10 in place. At Read the file is never written.
  // At Write and Rename the atomic replace leaves the old file.
  for (const auto& r : rows) {
    TempDir d;
    std::string path = d / "sent-count.json";
    writeFile(path, countFile("2026-12-15", "10"));
    FailStep faults;
    faults.step = r.step;
    faults.err = r.err;
    auto got = reserveDaily(d.path(), kNoon, kZone, 1, &faults);
    ASSERT_FALSE(got) << r.want;
    EXPECT_EQ(got.error().text(), r.want);
    EXPECT_EQ(readFile(path), countFile("2026-12-15", "10"));
  }
  // A release that cannot write is ignored: the reservation stands.
  TempDir d;
  // With the default err of 0 nothing is injected, so this reservation succeeds.
  FailStep faults;
  auto got = reserveDaily(d.path(), kNoon, kZone, 5, &faults);
  ASSERT_TRUE(got);
  // The fault is armed only for the write inside release(). That write fails and the error is
  // ignored, so the reserved 5 stays.
  faults.step = FileStep::Create;
  faults.err = ENOSPC;
  got->release();
  EXPECT_EQ(readFile(d / "sent-count.json"), countFile("2026-12-15", "5"));
}

// The day is the local one: the count restarts at local midnight, not at
// midnight UTC.
TEST(DailyCount, NewLocalDayStartsFromZero) {
  TempDir d;
  // The first call takes the whole 200 at noon. The next call, one second before local midnight,
  // is still the same day and is refused with 0 left.
  ManualClock clock(kNoon);
  ASSERT_TRUE(reserveDaily(d.path(), clock.nowMs(), kZone, 200));
  clock.set(1'797'375'599'000);  // 23:59:59 local, 22:59:59 UTC
  auto late = reserveDaily(d.path(), clock.nowMs(), kZone, 1);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().args, (std::vector<std::string>{"200", "0"}));
  clock.advance(1000);  // 00:00:00 local on the 16th, still the 15th in UTC
  auto next = reserveDaily(d.path(), clock.nowMs(), kZone, 1);
  ASSERT_TRUE(next);
  // The file for the 15th is replaced by one for the 16th. The earlier count is treated as 0, not
  // carried over.
  EXPECT_EQ(readFile(d / "sent-count.json"), countFile("2026-12-16", "1"));
  EXPECT_EQ(next->before().day, "2026-12-16");
  EXPECT_EQ(next->before().count, 0);
}

TEST(DailyCount, ReadAndWriteDirectly) {
  TempDir d;
  EXPECT_EQ(readSentCount(d.path(), "2026-12-15").value(), 0);
  ASSERT_TRUE(writeSentCount(d.path(), {"2026-12-15", 42}));
  EXPECT_EQ(readSentCount(d.path(), "2026-12-15").value(), 42);
  EXPECT_EQ(readSentCount(d.path(), "2026-12-16").value(), 0);
}

}  // namespace
}  // namespace bm::mail
