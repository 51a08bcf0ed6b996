/*
 * Checks the validator against a table of accepted and rejected texts, against very deep nesting,
 * and checks that dumping replaces invalid UTF-8.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace bm {
namespace {

TEST(JsonValid, AcceptsAndRejects) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The case "[1]\0" is built with an explicit length of 4 so the NUL byte is part of the text and
  // counts as trailing data.
  const Case cases[] = {
      {"{}", true},
      {" [1, -0.5e+3, \"a\\u00e9\\n\", true, false, null, {\"k\": []}] ", true},
      {"\"caf\xc3\xa9\"", true},
      {"0", true},
      {"", false},
      {"   ", false},
      {"{", false},
      {"[1,]", false},
      {"{\"a\":1,}", false},
      {"{\"a\" 1}", false},
      {"{1:2}", false},
      {"[01]", false},
      {"[1.]", false},
      {"[.5]", false},
      {"[1e]", false},
      {"[+1]", false},
      {"[tru]", false},
      {"\"a\\x\"", false},
      {"\"\\u12g4\"", false},
      {"\"tab\there\"", false},       // raw control character
      {"\"\xc3\"", false},             // truncated UTF-8
      {"\"\xc0\xaf\"", false},         // overlong
      {"\"\xed\xa0\x80\"", false},     // encoded surrogate
      {"{} {}", false},
      {"[1]x", false},
      {std::string("[1]\0", 4), false},
      {"[[]]]", false},
      {"{\"a\":[}]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidJson(c.text), c.valid) << c.text;
}

TEST(JsonValid, DeepNestingDoesNotExhaustTheStack) {
  // 8 << 20 is 8,388,608 open brackets. Alone they must fail by running out of input; once closed
  // they must pass, which would need that many stack frames in a recursive checker.
  std::string deep(8 << 20, '[');
  EXPECT_FALSE(isValidJson(deep));
  deep += std::string(8 << 20, ']');
  EXPECT_TRUE(isValidJson(deep));
}

TEST(JsonDump, ReplacesInvalidUtf8InsteadOfThrowing) {
  Json j = {{"name", std::string("bad\xff")}};
  EXPECT_EQ(dumpJson(j), "{\"name\":\"bad\xef\xbf\xbd\"}");
}

}  // namespace
}  // namespace bm
