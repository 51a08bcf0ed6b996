/*
 * Checks round trips over inputs of each length remainder and two known encodings, then checks
 * that every refused string, each breaking a decoding rule, yields nullopt.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace bm {
namespace {

TEST(Base64, RoundTripsAndRefusesWhatIsNotStrictBase64) {
  const char* samples[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\xff\x00\xfe"};
  for (std::string s : samples) EXPECT_EQ(base64Decode(base64Encode(s)), s);
  EXPECT_EQ(base64Encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64Encode("fo"), "Zm8=");
  const char* refused[] = {"Zm8", "Zm9v!mFy", "Zm==Zm9v", "Zm8=Zm8=", "Z===", "Zm9vYmFy\n", "-_8=", "Zg=a"};
  for (auto r : refused) EXPECT_FALSE(base64Decode(r)) << r;
}

}  // namespace
}  // namespace bm
