#include "app/call_threads.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace bm::app {

// Shared with the threads, so a call detached at shutdown that ends later
// still has somewhere to say so.
struct CallThreads::State {
  std::mutex mu;
  std::condition_variable ended;
  std::map<uint64_t, std::thread> threads;
  std::vector<uint64_t> done;  // threads whose work has ended, not yet joined
  uint64_t next = 0;
  bool closing = false;

  // The threads of ended calls, taken out to be joined outside the lock.
  std::vector<std::thread> takeDone() {
    std::vector<std::thread> out;
    for (uint64_t id : done) {
      auto it = threads.find(id);
      if (it == threads.end()) continue;
      out.push_back(std::move(it->second));
      threads.erase(it);
    }
    done.clear();
    return out;
  }
};

std::shared_ptr<CallThreads::State> CallThreads::makeState() { return std::make_shared<State>(); }

CallThreads::~CallThreads() { finish(); }

bool CallThreads::start(std::function<void()> work) {
  std::vector<std::thread> ended;
  bool started = false;
  {
    std::lock_guard lk(state_->mu);
    if (state_->closing) return false;
    ended = state_->takeDone();
    uint64_t id = state_->next++;
    try {
      // Registered under the lock, so the thread cannot report its end
      // before it is known.
      state_->threads.emplace(id, std::thread([state = state_, id, work = std::move(work)] {
        work();
        std::lock_guard lk(state->mu);
        state->done.push_back(id);
        state->ended.notify_all();
      }));
      started = true;
    } catch (const std::system_error&) {
      // No thread to be had: the call is refused rather than lost.
    }
  }
  // A thread taken here may still be leaving the lock; it has nothing left
  // to wait for.
  for (auto& t : ended) t.join();
  return started;
}

size_t CallThreads::finish() {
  std::unique_lock lk(state_->mu);
  state_->closing = true;
  state_->ended.wait_for(lk, grace_, [&] { return state_->done.size() == state_->threads.size(); });
  std::vector<std::thread> ended = state_->takeDone();
  size_t left = state_->threads.size();
  for (auto& [id, t] : state_->threads) t.detach();
  state_->threads.clear();
  lk.unlock();
  for (auto& t : ended) t.join();
  return left;
}

}  // namespace bm::app
