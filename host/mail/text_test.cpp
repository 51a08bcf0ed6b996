#include "mail/text.h"

#include <gtest/gtest.h>

namespace bm::mail {
namespace {

struct Case {
  std::string in, want;
};

TEST(OneLine, JoinsOnAnyWhiteSpace) {
  const Case cases[] = {
      {"  a \t b\r\n c  ", "a b c"},
      {"a\xE2\x80\x83" "b", "a b"},         // em space is white space
      {"a\xC2\xA0\xC2\xA0" "b", "a b"},     // no-break spaces
      {"caf\xC3\xA9\xE2\x80\x94x", "caf\xC3\xA9\xE2\x80\x94x"},  // other characters stay
      {"\xA0x", "\xA0x"},                   // a stray byte is not white space
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(oneLine(c.in), c.want) << c.in;
}

TEST(CleanHeaderText, BreaksAndNulBecomeSpaces) {
  const Case cases[] = {
      {" Ann\r\nBcc: x@y ", "Ann  Bcc: x@y"},
      {std::string("a\0b", 3), "a b"},
      {"\n\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanHeaderText(c.in), c.want);
}

TEST(CollapseSpace, OnlyTheListedSpaces) {
  const Case cases[] = {
      {"a \t\n\f\r b", "a b"},
      {"a\xC2\xA0 b", "a b"},
      {"  a  ", " a "},
      {"a\xE2\x80\x83" "b", "a\xE2\x80\x83" "b"},  // em space is kept
      {"a\vb", "a\vb"},
  };
  for (const auto& c : cases) EXPECT_EQ(collapseSpace(c.in), c.want);
}

TEST(TruncateRunes, CutsAtALateSpaceOrHard) {
  const std::string x150(150, 'x'), x130(130, 'x');
  const Case cases[] = {
      {std::string(160, 'x'), std::string(160, 'x')},
      // A space at position 150 moves the cut there.
      {x150 + " " + std::string(10, 'y'), x150 + "\xE2\x80\xA6"},
      // A space at position 131 is the last one examined.
      {std::string(131, 'x') + " " + std::string(29, 'y'), std::string(131, 'x') + "\xE2\x80\xA6"},
      // At 130 it is too early: cut hard at 160.
      {x130 + " " + std::string(30, 'y'), x130 + " " + std::string(29, 'y') + "\xE2\x80\xA6"},
      // A space exactly at position 160 is a candidate too.
      {std::string(160, 'x') + " z", std::string(160, 'x') + "\xE2\x80\xA6"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncateRunes(c.in, 160), c.want) << c.in.size();
}

TEST(TruncateRunes, CountsCharactersNotBytes) {
  std::string e;
  for (int i = 0; i < 161; ++i) e += "\xC3\xA9";
  std::string want;
  for (int i = 0; i < 160; ++i) want += "\xC3\xA9";
  EXPECT_EQ(truncateRunes(e, 160), want + "\xE2\x80\xA6");
  EXPECT_EQ(truncateRunes(want, 160), want);
}

}  // namespace
}  // namespace bm::mail
