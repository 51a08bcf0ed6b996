#include "checker/text_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace bm::checker {
namespace {

TEST(TextRules, Trim) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"  a b \t\r\n", "a b"},
      {"\u00a0\u3000a\u2003", "a"},  // wider spaces too
      {"\xff a \xfe", "\xff a \xfe"},   // stray bytes are not space
      {" \xc3", "\xc3"},               // a cut-off sequence at the end
      {"\xa0 a", "\xa0 a"},             // a lone continuation byte is not U+00A0
      {"", ""},
      {" \n ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::trim(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace bm::checker
