#pragma once
// Lets the window close only after the interface has had its chance to save.
// The first close request after the store was opened is held: the page is
// asked to flush, and the close goes ahead when it answers or when the
// time-out passes, whichever comes first. After that every close passes.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace bm::store {

// One close being held. The fired flag keeps an answer that comes before
// the waiter starts waiting from being lost.
class ReadySignal {
 public:
  void fire();
  // True when fired, false when the time-out passed first.
  bool waitFor(std::chrono::milliseconds timeout);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool fired_ = false;
};

class CloseGate {
 public:
  // How the waiter waits; tests replace it to check the time-out without
  // sleeping through it.
  using WaitFn = std::function<bool(ReadySignal&, std::chrono::milliseconds)>;

  explicit CloseGate(std::chrono::milliseconds timeout, WaitFn wait = {});
  ~CloseGate();
  CloseGate(const CloseGate&) = delete;
  CloseGate& operator=(const CloseGate&) = delete;

  void arm();
  // Returns true when the close must wait. `flush` runs on the caller's
  // thread, `quit` on the waiter's; neither runs under the gate's lock.
  bool hold(std::function<void()> flush, std::function<void()> quit);
  void release();

 private:
  std::chrono::milliseconds timeout_;
  WaitFn wait_;
  std::mutex mu_;
  bool armed_ = false;
  int state_ = 0;  // 0 no close pending, 1 holding, 2 letting closes pass
  std::shared_ptr<ReadySignal> ready_;
  std::thread waiter_;
};

}  // namespace bm::store
