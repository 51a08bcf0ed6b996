/*
 * Checks the id-to-base mapping in both directions and archive-name parsing against tables of
 * expected results.
 */
#include "store/names.h"

#include <gtest/gtest.h>

namespace bm::store {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(FileBase, PlainHexAndInvalid) {
  struct Case {
    std::string id;
    std::string base;  // empty: invalid
  };
  // Covers plain names, reserved names (com0 isn't one), ids starting with "x-", upper case, dots,
  // path pieces, the 100-byte plain limit and the 1 to 200 byte range.
  const Case cases[] = {
      {"work", "work"},
      {"my_ws-2", "my_ws-2"},
      {"con", "x-636f6e"},
      {"lpt9", "x-6c707439"},
      {"com0", "com0"},
      {"x-1", "x-782d31"},
      {"Work", "x-576f726b"},
      {"a.b", "x-612e62"},
      {"../etc", "x-2e2e2f657463"},
      {std::string(100, 'a'), std::string(100, 'a')},
      {std::string(101, 'a'), "x-" + repeat("61", 101)},
      {"", ""},
      {std::string(201, 'a'), ""},
  };
  for (const auto& c : cases) {
    auto b = fileBase(c.id);
    if (c.base.empty()) {
      ASSERT_FALSE(b) << c.id;
      EXPECT_EQ(b.error().text(), "invalid: a workspace id is 1 to 200 characters");
    } else {
      ASSERT_TRUE(b) << c.id;
      EXPECT_EQ(*b, c.base);
      // Every valid base must also map back to its id.
      EXPECT_EQ(idOf(*b), c.id);
    }
  }
}

TEST(FileBase, IdsWhoseFileNamesWouldNotFitAreRefusedUpFront) {
  // 108 bytes of hex is 218 characters: past what removal's archive names
  // leave room for.
  auto b = fileBase(std::string(108, 'A'));
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().code, "invalid");
  // 107 bytes encode to 216 characters, within kMaxBaseBytes.
  EXPECT_TRUE(fileBase(std::string(107, 'A')));
}

TEST(IdOf, OnlyBasesThatMapBack) {
  // These are refused: bad, odd or empty hex, upper-case hex, a byte that isn't UTF-8, names that
  // aren't plain, and "x-616263", which encodes the plain "abc".
  const char* refused[] = {"x-zz", "x-", "x-6", "x-616263", "x-636F6E", "x-ff", "Work", "a.b", "x-7"};
  // "x-782d" decodes to "x-", which fileBase itself hex-encodes, so it maps back.
  EXPECT_EQ(idOf("x-782d"), "x-");
  for (auto b : refused) EXPECT_FALSE(idOf(b)) << b;
  EXPECT_EQ(idOf("x-636f6e"), "con");
  EXPECT_EQ(idOf("x-c3a9"), "\xc3\xa9");
}

TEST(ParseArchive, Names) {
  struct Case {
    std::string name;
    bool ok;
    std::string base, tag;
    int64_t stamp;
  };
  // Negative stamps parse. Extra suffixes, missing or extra parts, upper-case tags, path
  // separators, an undecodable base, an overflowing, '+'-signed or non-numeric stamp and an
  // embedded NUL are refused.
  const Case cases[] = {
      {"work.before-reset.1700000000000.json", true, "work", "before-reset", 1700000000000},
      {"x-636f6e.deleted.-5.json", true, "x-636f6e", "deleted", -5},
      {"work.tag.1.json.bak", false, "", "", 0},
      {"work.tag.json", false, "", "", 0},
      {"work.a.b.1.json", false, "", "", 0},
      {"work.Before.1.json", false, "", "", 0},
      {"dir/work.tag.1.json", false, "", "", 0},
      {"dir\\work.tag.1.json", false, "", "", 0},
      {"x-zz.tag.1.json", false, "", "", 0},
      {"work.tag.99999999999999999999.json", false, "", "", 0},
      {"work.tag.+1.json", false, "", "", 0},
      {"work.tag.1x.json", false, "", "", 0},
      {std::string("work.tag.1\0.json", 16), false, "", "", 0},
  };
  for (const auto& c : cases) {
    auto a = parseArchive(c.name);
    ASSERT_EQ(a.has_value(), c.ok) << c.name;
    if (!a) continue;
    EXPECT_EQ(a->base, c.base);
    EXPECT_EQ(a->tag, c.tag);
    EXPECT_EQ(a->stamp, c.stamp);
  }
}

}  // namespace
}  // namespace bm::store
