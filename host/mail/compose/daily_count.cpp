/*
 * Keeps the per-day recipient count in a small JSON file in the mail folder. readSentCount gives 0
 * for anything it does not recognise as its own file. It fails only on an OS read error other than
 * a missing file. writeSentCount replaces the file atomically without fsync. reserveDaily reads
 * the count, checks the limit and writes the raised total. It returns a DailyReservation that
 * holds the earlier count, and release() writes that count back at most once.
 */
#include "mail/compose/daily_count.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "base/fs.h"
#include "base/json.h"
#include "mail/engine/errors.h"

namespace bm::mail {

namespace {

// The file holds two short fields; anything larger is not ours.
constexpr size_t kMaxFileBytes = 4096;

std::string pathIn(const std::string& mailDir) { return joinPath(mailDir, kSentCountFile); }

// Both helpers use the counter_failed code with the OS text as their single argument. One serves
// reads, the other saves.
Error readFailed(std::string_view why) { return userError(err::counterFailed, {std::string(why)}); }
Error saveFailed(std::string_view why) { return userError(err::counterFailed, {std::string(why)}, true); }

}  // namespace

Result<int64_t> readSentCount(const std::string& mailDir, std::string_view day, FileFaults* faults) {
  auto text = readFileCapped(pathIn(mailDir), kMaxFileBytes, faults);
  if (!text) {
    const auto& f = text.error();
    // A missing file means nothing has been sent yet today.
    if (f.kind == ReadFailure::Os && f.err == ENOENT) return 0;
    if (f.kind == ReadFailure::Os) return fail(readFailed(errnoText(f.err)));
    return 0;  // too large or still growing: not a file we wrote
  }
  auto j = parseJson(*text);
  if (!j || !j->is_object()) return 0;
  auto d = j->find("day");
  auto c = j->find("count");
  // A count from any other day is ignored, so the limit starts again at each new local day.
  if (d == j->end() || !d->is_string() || d->get<std::string>() != day) return 0;
  if (c == j->end() || !c->is_number_integer()) return 0;
  // An unsigned value past INT64_MAX clamps to INT64_MAX. For example, 18446744073709551615 then
  // exceeds the limit and leaves 0 recipients.
  if (c->is_number_unsigned()) return c->get<uint64_t>() > uint64_t{INT64_MAX} ? INT64_MAX : c->get<int64_t>();
  return std::max<int64_t>(0, c->get<int64_t>());
}

Status writeSentCount(const std::string& mailDir, const SentCount& count, FileFaults* faults) {
  // The folder is created with mode 0700. The tests expect 0600 on the file.
  if (auto made = makeDirs(mailDir, 0700); !made) return fail(saveFailed(errnoText(made.error())));
  std::string json = dumpJson(toJson(count));
  std::string_view pieces[] = {json};
  AtomicWriteOptions o;
  o.durable = false;
  o.faults = faults;
  if (auto w = writeFileAtomic(pathIn(mailDir), pieces, o); !w) return fail(saveFailed(w.error().error.message));
  return {};
}

void DailyReservation::release() {
  // A second call does nothing. Writing before_ again would erase reservations made after this
  // one.
  if (released_) return;
  released_ = true;
  (void)writeSentCount(mailDir_, before_, faults_);
}

Result<DailyReservation> reserveDaily(const std::string& mailDir, int64_t nowMs, const LocalZone& zone, int64_t n,
                                      FileFaults* faults) {
  std::string day = calendarDay(localTime(nowMs, zone));
  auto count = readSentCount(mailDir, day, faults);
  if (!count) return std::unexpected(count.error());
  // A negative request counts as 0, so it can never lower the stored count.
  if (n < 0) n = 0;
  // Compares n with what is left instead of adding, so a huge count cannot overflow. With 199
  // stored and n = 2, 2 > 1 fails with 1 left.
  if (*count > kMaxRecipientsPerDay || n > kMaxRecipientsPerDay - *count) {
    int64_t left = std::max<int64_t>(0, kMaxRecipientsPerDay - *count);
    return fail(userError(err::dailyLimit, {std::to_string(kMaxRecipientsPerDay), std::to_string(left)}));
  }
  // The raised total is saved before returning, so the recipients stay taken from the allowance
  // until release().
  if (auto w = writeSentCount(mailDir, {day, *count + n}, faults); !w) return std::unexpected(w.error());
  return DailyReservation(mailDir, {day, *count}, faults);
}

}  // namespace bm::mail
