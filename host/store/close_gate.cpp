/*
 * Holds the first close request after arm until an answer or a time-out. hold moves the state from
 * 0 to 1 and starts a waiter thread on a fresh ReadySignal, and release fires that signal. The
 * waiter then sets state 2, so later holds return false, and calls quit.
 */
#include "store/close_gate.h"

namespace bm::store {

void ReadySignal::fire() {
  {
    std::lock_guard lk(mu_);
    fired_ = true;
  }
  // Notifying after the lock is dropped is enough because fired_ is already set, so the woken
  // predicate sees it.
  cv_.notify_all();
}

bool ReadySignal::waitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, timeout, [&] { return fired_; });
}

CloseGate::CloseGate(std::chrono::milliseconds timeout, WaitFn wait) : timeout_(timeout), wait_(std::move(wait)) {
  if (!wait_) wait_ = [](ReadySignal& s, std::chrono::milliseconds t) { return s.waitFor(t); };
}

CloseGate::~CloseGate() {
  if (waiter_.joinable()) waiter_.join();
}

void CloseGate::arm() {
  std::lock_guard lk(mu_);
  armed_ = true;
}

bool CloseGate::hold(std::function<void()> flush, std::function<void()> quit) {
  std::shared_ptr<ReadySignal> signal;
  {
    std::lock_guard lk(mu_);
    if (!armed_ || state_ == 2) return false;
    if (state_ == 1) return true;
    state_ = 1;
    ready_ = signal = std::make_shared<ReadySignal>();
  }
  // The waiter keeps its own reference to the signal, so release resetting ready_ never destroys
  // it mid-wait.
  waiter_ = std::thread([this, signal, quit = std::move(quit)] {
    wait_(*signal, timeout_);
    {
      std::lock_guard lk(mu_);
      state_ = 2;
      ready_.reset();
    }
    if (quit) quit();
  });
  if (flush) flush();
  return true;
}

void CloseGate::release() {
  std::lock_guard lk(mu_);
  if (state_ == 1 && ready_) {
    ready_->fire();
    ready_.reset();
  }
}

}  // namespace bm::store
