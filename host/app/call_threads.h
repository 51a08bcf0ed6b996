#pragma once
// The threads of the bound calls. Each call runs on a thread of its own (a
// long mail or AI call must never hold up another), and every one of them is
// known here: a call that has ended is joined when the next one starts, and
// at shutdown the calls still running get a grace period to end (they wake
// on the app's cancelled life context) before the ones left are detached,
// counted, and no longer waited for, so a call that ignores cancellation can
// hold up neither the exit nor the next launch.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace bm::app {

class CallThreads {
 public:
  explicit CallThreads(std::chrono::milliseconds grace) : grace_(grace) {}
  ~CallThreads();  // finishes, if finish was not called
  CallThreads(const CallThreads&) = delete;
  CallThreads& operator=(const CallThreads&) = delete;

  // Runs work on a new thread. False, with work never run, once finishing
  // has begun or when no thread could be made.
  bool start(std::function<void()> work);

  // Refuses new calls, waits up to the grace period for the running ones and
  // joins them; returns how many were still running and were detached.
  size_t finish();

 private:
  struct State;
  std::chrono::milliseconds grace_;
  std::shared_ptr<State> state_ = makeState();
  static std::shared_ptr<State> makeState();
};

}  // namespace bm::app
