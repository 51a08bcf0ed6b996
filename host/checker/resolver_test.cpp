/*
 * Tests SystemResolver through injected lookup functions instead of the network, and
 * StaticResolver and pinEntry directly. numeric feeds a literal to getaddrinfo so a real, freeable
 * list comes back; failing returns a bare code; hanging blocks on a Gate until the test releases
 * it. Each hanging test releases the gate after resolve has returned, so the detached worker
 * finishes, finds its answer abandoned and frees it.
 */
#include "checker/resolver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace bm::checker {
namespace {

using namespace std::chrono_literals;

// Answers every name with these literals, through the real getaddrinfo in
// numeric mode, so nothing leaves the machine and the list is freeable.
SystemResolver::Lookup numeric(std::string literal) {
  return [literal](const char*, const addrinfo* hints, addrinfo** out) {
    addrinfo h = *hints;
    // Numeric-only mode makes getaddrinfo parse the literal and never query a server.
    h.ai_flags |= AI_NUMERICHOST;
    return getaddrinfo(literal.c_str(), nullptr, &h, out);
  };
}

SystemResolver::Lookup failing(int rc) {
  // Leaves *out untouched, so the worker's list stays null.
  return [rc](const char*, const addrinfo*, addrinfo**) { return rc; };
}

// A lookup that hangs until released, the way a dead DNS server does.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void release() {
    { std::lock_guard lk(mu); open = true; }
    cv.notify_all();
  }
};

SystemResolver::Lookup hanging(std::shared_ptr<Gate> gate) {
  return [gate](const char*, const addrinfo*, addrinfo**) {
    std::unique_lock lk(gate->mu);
    gate->cv.wait(lk, [&] { return gate->open; });
    // Returned once released; by then the caller has gone and the result is discarded.
    return EAI_AGAIN;
  };
}

TEST(SystemResolver, ReturnsNumericAnswers) {
  struct Case {
    const char* literal;
    const char* want;
  } cases[] = {
      {"8.8.8.8", "8.8.8.8"},
      {"2606:4700:0::1111", "2606:4700::1111"},
      {"::ffff:127.0.0.1", "::ffff:127.0.0.1"},  // judged later, at dial time
  };
  for (const auto& c : cases) {
    SystemResolver r(numeric(c.literal));
    auto got = r.resolve(Context::background(), "shop.example");
    ASSERT_TRUE(got) << c.literal << ": " << got.error().message;
    // The second case shows the text is inet_ntop's canonical form, with the zero group collapsed
    // into ::.
    EXPECT_EQ(*got, std::vector<std::string>{c.want}) << c.literal;
  }
}

TEST(SystemResolver, TellsFailuresApart) {
  struct Case {
    int rc;
    std::string_view code;
  } cases[] = {
      {EAI_NONAME, code::dns},
      {EAI_NODATA, code::dns},
      {EAI_AGAIN, code::network},
      {EAI_FAIL, code::network},
      {EAI_SYSTEM, code::network},
  };
  for (const auto& c : cases) {
    SystemResolver r(failing(c.rc));
    auto got = r.resolve(Context::background(), "shop.example");
    ASSERT_FALSE(got) << c.rc;
    // EAI_NONAME and EAI_NODATA map to dns, every other code in the table to network.
    EXPECT_EQ(got.error().code, c.code) << c.rc;
  }
}

TEST(SystemResolver, EmptyOrNulNameIsNotLookedUp) {
  bool called = false;
  SystemResolver r([&](const char*, const addrinfo*, addrinfo**) {
    called = true;
    return EAI_FAIL;
  });
  // The second view has length 3 with a NUL inside; both names must fail before the lookup runs.
  for (std::string_view name : {std::string_view(), std::string_view("a\0b", 3)}) {
    auto got = r.resolve(Context::background(), name);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, code::dns);
  }
  EXPECT_FALSE(called);
}

TEST(SystemResolver, DeadlineBoundsAHangingLookup) {
  auto gate = std::make_shared<Gate>();
  SystemResolver r(hanging(gate));
  auto start = std::chrono::steady_clock::now();
  // With a 100 ms deadline resolve must return timeout well inside the 2 s bound, although the
  // lookup never returns on its own.
  auto got = r.resolve(Context::withTimeout(100ms), "shop.example");
  auto took = std::chrono::steady_clock::now() - start;
  gate->release();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, code::timeout);
  EXPECT_LT(took, 2s);
}

TEST(SystemResolver, CancellationEndsTheWait) {
  auto gate = std::make_shared<Gate>();
  SystemResolver r(hanging(gate));
  auto ctx = Context::background();
  // Cancels 50 ms in, while the worker is still blocked at the gate.
  std::thread canceller([ctx] {
    std::this_thread::sleep_for(50ms);
    ctx->cancel();
  });
  auto got = r.resolve(ctx, "shop.example");
  canceller.join();
  gate->release();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, bm::code::cancelled);
}

TEST(SystemResolver, ExpiredContextDoesNotStartALookup) {
  bool called = false;
  SystemResolver r([&](const char*, const addrinfo*, addrinfo**) {
    called = true;
    return EAI_FAIL;
  });
  // A negative timeout leaves the context expired at once, so resolve fails before a thread is
  // started.
  auto got = r.resolve(Context::withTimeout(-1ms), "shop.example");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, code::timeout);
  EXPECT_FALSE(called);
}

TEST(StaticResolver, AnswersKnownNamesOnly) {
  StaticResolver r;
  // Added in mixed case and found in lower case, because both sides are lowercased.
  r.add("Shop.Example", {"10.0.0.1", "2606:4700::1111"});
  auto got = r.resolve(Context::background(), "shop.example");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 2u);
  auto miss = r.resolve(Context::background(), "other.example");
  ASSERT_FALSE(miss);
  EXPECT_EQ(miss.error().code, code::dns);
}

TEST(PinEntry, BracketsIPv6) {
  EXPECT_EQ(pinEntry("shop.example", 443, {"8.8.8.8", "2606:4700::1111"}),
            "shop.example:443:8.8.8.8,[2606:4700::1111]");
}

}  // namespace
}  // namespace bm::checker
