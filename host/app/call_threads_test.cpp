#include "app/call_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace bm::app {
namespace {

using namespace std::chrono_literals;

TEST(CallThreads, FinishJoinsCallsThatEndWithinTheGrace) {
  std::atomic<int> ran{0};
  CallThreads calls(5s);
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(calls.start([&ran, go] {
      go.wait();
      ++ran;
    }));
  }
  // Ends while finish is already waiting.
  std::thread later([&release] {
    std::this_thread::sleep_for(50ms);
    release.set_value();
  });
  EXPECT_EQ(calls.finish(), 0u);
  EXPECT_EQ(ran.load(), 3);
  later.join();
}

TEST(CallThreads, ACallStillRunningAfterTheGraceIsDetachedAndEndsSafely) {
  std::promise<void> release, ended;
  std::shared_future<void> go = release.get_future().share();
  {
    CallThreads calls(20ms);
    ASSERT_TRUE(calls.start([go, &ended] {
      go.wait();
      ended.set_value();
    }));
    ASSERT_TRUE(calls.start([] {}));
    EXPECT_EQ(calls.finish(), 1u);
  }
  // The owner is gone; the detached call ends and reports its end without it.
  release.set_value();
  EXPECT_EQ(ended.get_future().wait_for(5s), std::future_status::ready);
  std::this_thread::sleep_for(20ms);  // lets it leave, so the sanitizer sees the whole of it
}

TEST(CallThreads, NoCallStartsOnceFinishingHasBegun) {
  CallThreads calls(1s);
  EXPECT_EQ(calls.finish(), 0u);
  bool ran = false;
  EXPECT_FALSE(calls.start([&ran] { ran = true; }));
  EXPECT_EQ(calls.finish(), 0u);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace bm::app
