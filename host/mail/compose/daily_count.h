#pragma once
// The day's send count, sent-count.json in the mail folder: at most 200
// recipients a local calendar day. It is written without fsync (it costs
// more than the send itself); a count lost in a power cut errs towards
// sending, as a missing file does.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/atomic_file.h"
#include "base/error.h"
#include "mail/compose/local_time.h"
#include "mail/compose/outgoing.h"

namespace bm::mail {

inline constexpr std::string_view kSentCountFile = "sent-count.json";

// Recipients counted on `day`: 0 for a missing file, one that does not
// parse, one of another day or a negative count. A read failure gives
// counter_failed ("Couldn't read today's send count: …").
Result<int64_t> readSentCount(const std::string& mailDir, std::string_view day, FileFaults* faults = nullptr);

// counter_failed ("Couldn't save today's send count: …") when the file
// cannot be written.
Status writeSentCount(const std::string& mailDir, const SentCount& count, FileFaults* faults = nullptr);

// Recipients taken from today's allowance; release() gives them back by
// writing the old count (a failure there is ignored: the guard errs on the
// safe side).
class DailyReservation {
 public:
  DailyReservation(std::string mailDir, SentCount before, FileFaults* faults)
      : mailDir_(std::move(mailDir)), before_(std::move(before)), faults_(faults) {}
  void release();
  const SentCount& before() const { return before_; }

 private:
  std::string mailDir_;
  SentCount before_;
  FileFaults* faults_;
  bool released_ = false;
};

// Reserves n recipients of the local day at nowMs: daily_limit (200 and the
// recipients left, never below 0) with the file unchanged when they do not
// fit; counter_failed when the file cannot be read or written.
Result<DailyReservation> reserveDaily(const std::string& mailDir, int64_t nowMs, const LocalZone& zone, int64_t n,
                                      FileFaults* faults = nullptr);

}  // namespace bm::mail
