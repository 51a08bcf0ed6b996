/*
 * Each Context guards its cancel flag and its children with mu_, and cv_ wakes waiters on cancel()
 * or notify(). Cancelling cascades to the live children, and every wait is cut short at the
 * deadline.
 */
#include "base/context.h"

namespace bm {

std::shared_ptr<Context> Context::background() { return std::make_shared<Context>(); }

std::shared_ptr<Context> Context::withDeadline(TimePoint deadline) {
  return std::make_shared<Context>(deadline);
}

std::shared_ptr<Context> Context::withTimeout(std::chrono::milliseconds d) {
  return withDeadline(std::chrono::steady_clock::now() + d);
}

std::shared_ptr<Context> Context::child(std::optional<TimePoint> deadline) {
  auto d = deadline_;
  // The earlier deadline wins, so a child asked for a deadline that has already passed is expired
  // at once.
  if (deadline && (!d || *deadline < *d)) d = deadline;
  auto c = std::make_shared<Context>(d);
  std::lock_guard lk(mu_);
  // A child of a cancelled parent starts out cancelled and is never registered.
  if (cancelled_) {
    c->cancel();
  } else {
    // A long-lived parent hands out a child per call; forget the gone ones
    // so the list stays as long as the live children.
    std::erase_if(children_, [](const std::weak_ptr<Context>& w) { return w.expired(); });
    children_.push_back(c);
  }
  return c;
}

void Context::cancel() {
  std::vector<std::weak_ptr<Context>> kids;
  {
    std::lock_guard lk(mu_);
    if (cancelled_) return;
    cancelled_ = true;
    // Children are cancelled only after the lock is dropped, so no lock is held across the
    // cascade.
    kids.swap(children_);
  }
  cv_.notify_all();
  for (auto& w : kids) {
    if (auto c = w.lock()) c->cancel();
  }
}

bool Context::cancelled() const {
  std::lock_guard lk(mu_);
  return cancelled_;
}

bool Context::expired() const {
  if (cancelled()) return true;
  return deadline_ && std::chrono::steady_clock::now() >= *deadline_;
}

bool Context::waitFor(std::chrono::milliseconds d) const {
  auto until = std::chrono::steady_clock::now() + d;
  bool early = deadline_ && *deadline_ < until;
  if (early) until = *deadline_;
  std::unique_lock lk(mu_);
  bool woke = cv_.wait_until(lk, until, [&] { return cancelled_; });
  // Returns true only when d itself ran out; a cancel or an earlier deadline gives false.
  return !woke && !early;
}

bool Context::waitUntil(const std::function<bool()>& pred,
                        std::optional<std::chrono::milliseconds> timeout) const {
  auto until = TimePoint::max();
  if (timeout) until = std::chrono::steady_clock::now() + *timeout;
  if (deadline_ && *deadline_ < until) until = *deadline_;
  std::unique_lock lk(mu_);
  while (!pred()) {
    if (cancelled_) return false;
    if (until == TimePoint::max()) {
      cv_.wait(lk);
    } else if (cv_.wait_until(lk, until) == std::cv_status::timeout) {
      return pred();
    }
  }
  return true;
}

void Context::notify() const {
  { std::lock_guard lk(mu_); }
  cv_.notify_all();
}

}  // namespace bm
