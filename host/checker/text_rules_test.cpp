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

TEST(TextRules, Cut) {
  struct Case {
    std::string in;
    size_t n;
    std::string want;
  };
  const Case cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "ab\u2026"},
      {"a   bcd", 4, "a\u2026"},  // the kept part is trimmed
      {"\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u2026"},
      {"\xff\xff\xff\xff", 3, "\xff\xff\u2026"},  // each stray byte counts as one
      {"ab\xe2\x82", 4, "ab\xe2\x82"},  // a cut-off sequence: one character per byte
      {"ab\xe2\x82", 3, "ab\u2026"},
      {"abcd", 1, "\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::cut(c.in, c.n), c.want) << c.in << " / " << c.n;
}

}  // namespace
}  // namespace bm::checker
