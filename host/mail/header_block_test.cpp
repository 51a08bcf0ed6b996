/*
 * Tests readHeaderBlock against folded and case-varied fields, a table of accepted and malformed
 * shapes, and the 1 MiB cap at its exact boundary.
 */
#include "mail/header_block.h"

#include <gtest/gtest.h>

namespace bm::mail {
namespace {

TEST(HeaderBlock, ReadsFieldsAndFindsTheBody) {
  std::string raw =
      "Subject: one\r\n"
      "  two\r\n"
      "\tthree\r\n"
      "X-Empty:\r\n"
      "subject: second\n"
      "\r\n"
      "body\r\n";
  auto r = readHeaderBlock(raw);
  ASSERT_TRUE(r) << r.error().message;
  // Both subject fields are kept and get returns the first. Folds keep their leading blanks.
  EXPECT_EQ(r->header.get("SUBJECT"), "one  two\tthree");
  EXPECT_EQ(r->header.get("x-empty"), "");
  EXPECT_NE(r->header.find("x-empty"), nullptr);
  EXPECT_EQ(r->header.find("Missing"), nullptr);
  // Three fields: Subject, X-Empty and the lower-case subject, since continuation lines join their
  // field rather than add one.
  EXPECT_EQ(r->header.fields.size(), 3u);
  EXPECT_EQ(raw.substr(r->bodyStart), "body\r\n");
}

TEST(HeaderBlock, MalformedAndAcceptedShapes) {
  struct Row {
    const char* name;
    std::string raw;
    bool ok;
  };
  const Row rows[] = {
      {"end of input before the empty line", "A: 1\r\nB: 2", true},
      {"no headers at all", "\r\nbody", true},
      {"empty input", "", true},
      {"bare LF line ends", "A: 1\nB: 2\n\nbody", true},
      {"line without a colon", "A: 1\r\nnot a header\r\n\r\n", false},
      {"empty name", ": value\r\n\r\n", false},
      {"space before the colon", "Subject : x\r\n\r\n", false},
      {"byte above 126 in the name", "Sub\xC3\xA9: x\r\n\r\n", false},
      {"continuation first", " folded: x\r\n\r\n", false},
      {"NUL in the name", std::string("A\0B: x\r\n\r\n", 10), false},
  };
  for (const auto& r : rows) EXPECT_EQ(readHeaderBlock(r.raw).has_value(), r.ok) << r.name;
}

TEST(HeaderBlock, OneMebibyteCap) {
  auto block = [](size_t total) {
    // "X: " + filler + "\r\n" + "\r\n" is exactly `total` bytes.
    return "X: " + std::string(total - 7, 'a') + "\r\n\r\n";
  };
  // block(kMaxHeaderBlock) ends its empty line exactly at the cap, and the check refuses only next
  // > kMaxHeaderBlock, so this passes.
  EXPECT_TRUE(readHeaderBlock(block(kMaxHeaderBlock) + "body"));
  // One byte more puts the end of the empty line past the cap.
  auto over = readHeaderBlock(block(kMaxHeaderBlock + 1) + "body");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code, "unreadable");
  // A block that never ends counts the same way.
  EXPECT_FALSE(readHeaderBlock("X: " + std::string(kMaxHeaderBlock, 'a')));
  // Many short lines add up.
  std::string lines;
  while (lines.size() <= kMaxHeaderBlock) lines += "Received: from a by b\r\n";
  // The loop stops only once the lines exceed the cap, so the block is refused before its empty
  // line is reached.
  EXPECT_FALSE(readHeaderBlock(lines + "\r\n"));
}

}  // namespace
}  // namespace bm::mail
