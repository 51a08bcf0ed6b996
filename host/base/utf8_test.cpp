/*
 * Checks that prefixes stop on character boundaries, and checks strict validity and replacement.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace bm {
namespace {

TEST(Utf8, PrefixNeverSplitsACharacter) {
  struct Case {
    std::string s;
    size_t max;
    size_t want;
  };
  // In the €€ case the byte at index 4 is a continuation byte, so the cut backs off to index 3,
  // the second lead byte. The four-byte character cut at 3 backs off all the way to 0.
  const Case cases[] = {
      {"abc", 10, 3},
      {"abc", 2, 2},
      {"a\xc3\xa9", 2, 1},              // é would be split
      {"a\xc3\xa9", 3, 3},
      {"\xe2\x82\xac\xe2\x82\xac", 4, 3},  // €€ cut inside the second
      {"\xf0\x9f\x98\x80", 3, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8Prefix(c.s, c.max), c.want) << c.s;
}

TEST(Utf8, Validity) {
  EXPECT_TRUE(isValidUtf8("plain ascii and caf\xc3\xa9 \xf0\x9f\x98\x80"));
  EXPECT_FALSE(isValidUtf8("\xff"));
  EXPECT_FALSE(isValidUtf8("\xf4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_EQ(toValidUtf8("a\xffz"), "a\xef\xbf\xbdz");
}

}  // namespace
}  // namespace bm
