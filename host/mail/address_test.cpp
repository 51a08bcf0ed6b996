/*
 * Table-driven tests of the address, message-id and encoded-word helpers. Each address row checks
 * two things at once: whether the strict parser accepts the value, and the name and email pairs
 * that addressList returns. For rejected rows those pairs show the lenient reading. Further tests
 * cover blank input, the splitter, msgIDs and decodeWords.
 */
#include "mail/address.h"

#include <gtest/gtest.h>

#include "mail/charset.h"

namespace bm::mail {
namespace {

using Addrs = std::vector<std::pair<std::string, std::string>>;  // name, email

// Flattened to pairs so EXPECT_EQ compares whole lists and prints both on failure.
Addrs flat(const std::vector<Address>& list) {
  Addrs out;
  for (const auto& a : list) out.emplace_back(a.name, a.email);
  return out;
}

struct Row {
  const char* value;
  bool strict;  // the strict grammar accepts it
  // An empty list means the value yields no addresses.
  Addrs want;   // what addressList gives
};

TEST(AddressList, StrictThenLenient) {
  const Row rows[] = {
      {"a@x.net", true, {{"", "a@x.net"}}},
      {"<a@x.net>", true, {{"", "a@x.net"}}},
      {"Ann Lee <a@x.net>, b@y.net", true, {{"Ann Lee", "a@x.net"}, {"", "b@y.net"}}},
      {"John Q. Public <jqp@x.net>", true, {{"John Q. Public", "jqp@x.net"}}},
      {"\"Smith, John\" <j@x.net>", true, {{"Smith, John", "j@x.net"}}},
      {R"("a \"q\" \\ b" <j@x.net>)", true, {{R"(a "q" \ b)", "j@x.net"}}},
      {"a@x.net (Ann (the) Lee)", true, {{"Ann (the) Lee", "a@x.net"}}},
      {"Ann (work) <a @ x.net >", true, {{"Ann", "a@x.net"}}},
      {"=?utf-8?q?Andr=C3=A9?= <a@x.net>", true, {{"Andr\xC3\xA9", "a@x.net"}}},
      {"=?utf-8?q?caf?= =?utf-8?b?w6k=?= <a@x.net>", true, {{"caf\xC3\xA9", "a@x.net"}}},
      {"Team: a@x.net, \"B\" <b@y.net>;, c@z.net", true, {{"", "a@x.net"}, {"B", "b@y.net"}, {"", "c@z.net"}}},
      {"undisclosed-recipients:;", true, {}},
      {"\"john doe\"@x.net", true, {{"", "\"john doe\"@x.net"}}},
      {"\"john\"@x.net", true, {{"", "john@x.net"}}},
      {"a@[192.0.2.1]", true, {{"", "a@[192.0.2.1]"}}},
      {"J\xC3\xB6rg <j\xC3\xB6rg@x.net>", true, {{"J\xC3\xB6rg", "j\xC3\xB6rg@x.net"}}},
      // Outside the grammar: the lenient split takes over.
      {"Smith, John <j@x.net>", false, {{"John", "j@x.net"}}},
      {"a@x.net;b@y.net", false, {{"", "a@x.net"}, {"", "b@y.net"}}},
      {"a@x.net,", false, {{"", "a@x.net"}}},
      {"a@x.net,,b@y.net", false, {{"", "a@x.net"}, {"", "b@y.net"}}},
      {"j@x.net junk", false, {{"", "j@x.net junk"}}},
      {"a@b@c", false, {{"", "a@b@c"}}},
      {"garbage", false, {}},
      {"'Ann' <a@x.net>; \"Bo; Li\" <b@y.net>", false, {{"Ann", "a@x.net"}, {"Bo; Li", "b@y.net"}}},
      {"\"unclosed <a@x.net>", false, {{"unclosed", "a@x.net"}}},
      {"Ann <a@x.net", false, {{"", "Ann <a@x.net"}}},
      {"(unclosed a@x.net", false, {{"", "(unclosed a@x.net"}}},
      {"a..b@x.net", false, {{"", "a..b@x.net"}}},
      {"G: a@x.net, H: b@y.net;;", false, {{"", "G: a@x.net"}, {"", "H: b@y.net"}}},
      {"a@x.net \xFF", false, {{"", "a@x.net \xEF\xBF\xBD"}}},
  };
  for (const auto& r : rows) {
    // Strict acceptance is checked apart from addressList, because the lenient fallback could
    // otherwise hide a strict failure.
    EXPECT_EQ(parseAddressList(r.value).has_value(), r.strict) << r.value;
    EXPECT_EQ(flat(addressList(r.value)), r.want) << r.value;
  }
}

TEST(AddressList, BlankHasNone) {
  EXPECT_TRUE(addressList("").empty());
  EXPECT_TRUE(addressList(" \t ").empty());
  // The strict parser refuses an empty value since a member needs a local part; addressList
  // answers with an empty list instead.
  EXPECT_FALSE(parseAddressList("").has_value());
}

TEST(SplitAddresses, QuotesAndBrackets) {
  using V = std::vector<std::string>;
  // Commas and ";" inside quotes and angle brackets stay, and the pieces keep their leading spaces
  // because the splitter does not trim.
  EXPECT_EQ(splitAddresses("a, \"b,c\" <d;e>; f"), (V{"a", " \"b,c\" <d;e>", " f"}));
  EXPECT_EQ(splitAddresses("a>,b"), (V{"a>", "b"}));  // depth never below zero
  // The final piece is always emitted, even when empty.
  EXPECT_EQ(splitAddresses(""), (V{""}));
}

TEST(MsgIDs, Table) {
  using V = std::vector<std::string>;
  // In "junk <x@y> more", text outside brackets is ignored. "a@b>" holds a ">", so nothing is
  // found and the bare-id wrap is refused too.
  const std::pair<const char*, V> rows[] = {
      {"<a@b>", {"<a@b>"}},
      {"  <a@b>  <c@d>\r\n <e@f>", {"<a@b>", "<c@d>", "<e@f>"}},
      {"a@b", {"<a@b>"}},  // bare token wrapped
      {"a b", {}},         // spaces refused
      {"<a b>", {}},
      {"<>", {}},
      {"<<a@b>>", {"<a@b>"}},
      {"junk <x@y> more", {"<x@y>"}},
      {"", {}},
      {"a@b>", {}},
  };
  for (const auto& [value, want] : rows) EXPECT_EQ(msgIDs(value), want) << value;
}

TEST(DecodeWords, Table) {
  // The table expects adjacent encoded words to be joined even across charsets, a word with an
  // unknown charset to stay as written, and raw Latin-1 bytes outside words to become UTF-8.
  const std::pair<const char*, const char*> rows[] = {
      {"plain text", "plain text"},
      {"=?iso-8859-1?q?caf=E9?=", "caf\xC3\xA9"},
      {"=?UTF-8?B?w6k=?=", "\xC3\xA9"},
      {"=?utf-8?q?a?= \r\n =?utf-8?q?b?=", "ab"},  // space between words dropped
      {"=?utf-8?q?=C3?= =?utf-8?q?=A9?=", "\xC3\xA9"},  // a character split over two words
      {"=?utf-8?q?a_b?=", "a b"},
      {"=?x-unknown?q?caf=E9?=", "=?x-unknown?q?caf=E9?="},  // kept as written
      {"a =?x-unknown?q?b?= =?utf-8?q?c?=", "a =?x-unknown?q?b?= c"},
      {"=?utf-8?q?=FF?=", "\xEF\xBF\xBD"},
      {"=?utf-8?q?a?= =?iso-8859-1?q?=E9?=", "a\xC3\xA9"},  // another charset, still adjacent
      {"=?utf-8?q?a?= b =?utf-8?q?c?=", "a b c"},
      {"caf\xE9 =?utf-8?q?x?=", "caf\xC3\xA9 x"},  // raw Latin-1 around a word
      {"=?utf-8?q?unclosed", "=?utf-8?q?unclosed"},
      {"=?koi8-r?b?8NLJ18XU?=", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
  };
  // A failure prints the input that produced the wrong output.
  for (const auto& [in, want] : rows) EXPECT_EQ(decodeWords(in), want) << in;
}

}  // namespace
}  // namespace bm::mail
