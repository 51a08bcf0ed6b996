// main() for test programs that need the private network (netns.h). Link
// bm_netns_main instead of gtest_main. When the network cannot be made,
// every test fails with the reason instead of running against the
// machine's real network or being skipped unnoticed.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testing/netns.h"

namespace {

class FailEveryTest : public ::testing::EmptyTestEventListener {
 public:
  explicit FailEveryTest(std::string reason) : reason_(std::move(reason)) {}

  // A fatal failure recorded here, before the test's own SetUp, keeps its
  // body from running.
  void OnTestStart(const ::testing::TestInfo&) override {
    GTEST_FAIL() << "the test's private network could not be made: " << reason_;
  }

 private:
  std::string reason_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest discovery) touches no network.
  if (!GTEST_FLAG_GET(list_tests)) {
    if (auto st = bm::testing::enterPrivateNetwork(); !st) {
      std::string reason = st.error().message;
      std::fprintf(stderr, "FATAL: cannot enter a private network: %s\n", reason.c_str());
      ::testing::UnitTest::GetInstance()->listeners().Append(new FailEveryTest(reason));
    }
  }
  return RUN_ALL_TESTS();
}
