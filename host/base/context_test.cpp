/*
 * Checks that cancel() ends a long waitFor quickly and that a child takes the earlier deadline. It
 * also checks that a child follows its parent's cancel even when it is created afterwards, that
 * discarded children are pruned, and that a deadline cuts both kinds of wait short.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <thread>

namespace bm {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelWakesAWaitAtOnce) {
  auto ctx = Context::background();
  auto start = std::chrono::steady_clock::now();
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    ctx->cancel();
  });
  // Ten seconds are asked for, but the cancel after 20 ms must end the wait well within the 5 s
  // bound.
  EXPECT_FALSE(ctx->waitFor(10s));
  t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(ctx->expired());
}

TEST(Context, ChildFollowsParentAndTakesEarlierDeadline) {
  auto parent = Context::withTimeout(1h);
  auto child = parent->child(std::chrono::steady_clock::now() - 1ms);
  EXPECT_TRUE(child->expired());
  EXPECT_FALSE(parent->expired());
  auto second = parent->child();
  parent->cancel();
  EXPECT_TRUE(second->cancelled());
  EXPECT_TRUE(parent->child()->cancelled());  // created after the cancel
}

TEST(Context, ChildrenThatAreGoneAreForgotten) {
  auto parent = Context::background();
  std::weak_ptr<Context> first;
  {
    auto c = parent->child();
    first = c;
  }
  // Each discarded child is pruned on the next call to child().
  for (int i = 0; i < 1000; ++i) (void)parent->child();
  auto live = parent->child();
  parent->cancel();
  EXPECT_TRUE(first.expired());
  EXPECT_TRUE(live->cancelled());
}

TEST(Context, DeadlineEndsAWaitEarly) {
  auto ctx = Context::withTimeout(10ms);
  EXPECT_FALSE(ctx->waitFor(10s));
  EXPECT_FALSE(ctx->waitUntil([] { return false; }));
}

}  // namespace
}  // namespace bm
