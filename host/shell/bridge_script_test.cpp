#include "shell/bridge_script.h"

#include <gtest/gtest.h>

namespace bm::shell {
namespace {

TEST(BridgeScript, EventValuesAreDataNeverCode) {
  // An AI answer could hold anything; it must reach the page as a JSON value.
  std::string s = emitScript("tok", "ai:delta", R"(["r1","\");alert(1);//"])");
  EXPECT_EQ(s, R"(window.__bmEmit && window.__bmEmit("tok", "ai:delta", ["r1","\");alert(1);//"]);)");
}

TEST(BridgeScript, CarriesTheTokenAndTheMethods) {
  std::string s = bridgeScript("abc123", {"StoreOpen", "StoreRead"});
  EXPECT_NE(s.find(R"(const token = "abc123";)"), std::string::npos);
  EXPECT_NE(s.find(R"(const methods = ["StoreOpen","StoreRead"];)"), std::string::npos);
  EXPECT_NE(s.find("\"--bm-drag\""), std::string::npos);
  EXPECT_EQ(s.find("__TOKEN__"), std::string::npos);
}

}  // namespace
}  // namespace bm::shell
