#pragma once
// Injectable time, so time limits, retries and stamps are tested without
// waiting.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace bm {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall time in ms since 1970-01-01 UTC.
  virtual int64_t nowMs() const = 0;
  // Pauses the calling thread (retry back-off and the like).
  virtual void sleepMs(int64_t ms) = 0;
};

class SystemClock final : public Clock {
 public:
  int64_t nowMs() const override;
  void sleepMs(int64_t ms) override;
  static SystemClock& instance();
};

// A clock that only moves when told to; sleeping advances it instantly and
// records how long was asked for.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t startMs = 1'700'000'000'000) : now_(startMs) {}
  int64_t nowMs() const override { return now_.load(); }
  void sleepMs(int64_t ms) override {
    slept_ += ms;
    now_ += ms;
  }
  void set(int64_t ms) { now_ = ms; }
  void advance(int64_t ms) { now_ += ms; }
  int64_t slept() const { return slept_.load(); }

 private:
  std::atomic<int64_t> now_;
  std::atomic<int64_t> slept_{0};
};

}  // namespace bm
