/*
 * Tests the gate's hold, release and time-out paths, and checks through a real store that a close
 * which timed out still leaves its note for the next open.
 */
#include "store/close_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "base/fs.h"
#include "store/store.h"
#include "testing/temp_dir.h"

namespace bm::store {
namespace {

using namespace std::chrono_literals;

// Turns quit into a future so tests can wait a bounded time for the waiter thread. quit may run
// only once, because a promise can be set only once.
struct Counters {
  std::atomic<int> flushes{0};
  std::promise<void> quitPromise;
  std::future<void> quit = quitPromise.get_future();
  std::function<void()> flush() {
    return [this] { ++flushes; };
  }
  std::function<void()> quitFn() {
    return [this] { quitPromise.set_value(); };
  }
  bool quitWithin(std::chrono::milliseconds d) { return quit.wait_for(d) == std::future_status::ready; }
};

TEST(CloseGate, ClosesAtOnceBeforeTheStoreWasOpened) {
  CloseGate gate(6s);
  Counters c;
  EXPECT_FALSE(gate.hold(c.flush(), c.quitFn()));
  EXPECT_EQ(c.flushes, 0);
}

TEST(CloseGate, HoldsOnceFlushesOnceAndAnAnswerReleasesIt) {
  CloseGate gate(6s);
  gate.arm();
  Counters c;
  EXPECT_TRUE(gate.hold(c.flush(), c.quitFn()));
  EXPECT_TRUE(gate.hold(c.flush(), c.quitFn()));  // a second request a moment later
  EXPECT_EQ(c.flushes, 1);
  // A zero wait shows quit has not run yet, because the waiter is still blocked on the six-second
  // time-out.
  EXPECT_FALSE(c.quitWithin(0ms));
  gate.release();
  // Bounded wait for the waiter thread; the answer wakes it, not the 6 s.
  EXPECT_TRUE(c.quitWithin(3s));
  EXPECT_FALSE(gate.hold(c.flush(), c.quitFn()));
  EXPECT_EQ(c.flushes, 1);
}

TEST(CloseGate, TimesOutAfterSixSecondsWithoutAnAnswer) {
  std::chrono::milliseconds asked{0};
  // The injected wait returns a time-out at once and records the duration it was given, so the
  // test never sleeps.
  CloseGate gate(6s, [&](ReadySignal&, std::chrono::milliseconds t) {
    asked = t;
    return false;  // the time-out passed
  });
  gate.arm();
  Counters c;
  EXPECT_TRUE(gate.hold(c.flush(), c.quitFn()));
  EXPECT_TRUE(c.quitWithin(3s));
  EXPECT_EQ(asked, 6000ms);
  EXPECT_FALSE(gate.hold(c.flush(), c.quitFn()));
  gate.release();  // a late answer does nothing to the gate
}

TEST(CloseGate, AnAnswerBeforeTheWaiterWaitsIsNotLost) {
  std::promise<void> answered;
  auto answeredFuture = answered.get_future();
  // With a one-hour time-out, passing shows that the earlier release was kept by the fired flag
  // rather than lost.
  CloseGate gate(1h, [&](ReadySignal& s, std::chrono::milliseconds t) {
    answeredFuture.wait();  // the answer arrives before we start waiting
    return s.waitFor(t);
  });
  gate.arm();
  Counters c;
  EXPECT_TRUE(gate.hold(c.flush(), c.quitFn()));
  gate.release();
  answered.set_value();
  EXPECT_TRUE(c.quitWithin(3s));
}

TEST(CloseGate, ALateAnswerStillLeavesItsNote) {
  bm::testing::TempDir tmp;
  Options o;
  o.dir = tmp / "ws";
  // Every close wait reports a time-out, so the held close ends without an answer.
  o.closeWait = [](ReadySignal&, std::chrono::milliseconds) { return false; };
  Store store(o);
  ASSERT_TRUE(store.Open());
  Counters c;
  EXPECT_TRUE(store.HoldClose(c.flush(), c.quitFn()));
  EXPECT_TRUE(c.quitWithin(3s));
  // The answer comes after quit, and the next store must still see it with this error text.
  store.CloseReady("timeout");
  Options plain;
  plain.dir = tmp / "ws";
  Store next(plain);
  auto info = next.Open();
  ASSERT_TRUE(info && info->unsavedAtClose);
  EXPECT_EQ(info->unsavedAtClose->error, "timeout");
}

}  // namespace
}  // namespace bm::store
