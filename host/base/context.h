#pragma once
// Cancellation and deadline for long or networked work. Every wait in an
// operation that takes a Context goes through waitFor so that cancelling
// wakes it at once.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace bm {

class Context {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // A context that is never cancelled and has no deadline.
  static std::shared_ptr<Context> background();
  static std::shared_ptr<Context> withDeadline(TimePoint deadline);
  static std::shared_ptr<Context> withTimeout(std::chrono::milliseconds d);

  // A child is cancelled when its parent is; its deadline is the earlier one.
  std::shared_ptr<Context> child(std::optional<TimePoint> deadline = std::nullopt);

  void cancel();
  bool cancelled() const;
  bool expired() const;  // cancelled or past the deadline
  std::optional<TimePoint> deadline() const { return deadline_; }

  // Sleeps for d; returns false if woken early by cancellation or the
  // deadline, true if the full time passed.
  bool waitFor(std::chrono::milliseconds d) const;

  // Waits until pred() holds (checked whenever notify() is called), the
  // context expires, or the timeout passes. Returns pred()'s last value.
  bool waitUntil(const std::function<bool()>& pred,
                 std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;
  void notify() const;

  explicit Context(std::optional<TimePoint> deadline = std::nullopt) : deadline_(deadline) {}

 private:
  std::optional<TimePoint> deadline_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool cancelled_ = false;
  std::vector<std::weak_ptr<Context>> children_;
};

using ContextPtr = std::shared_ptr<Context>;

}  // namespace bm
