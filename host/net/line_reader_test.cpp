/*
 * Checks LineReader against a MemoryStream that serves each queued chunk as one read and then
 * reports the stream closed. Line splits, caps, literals and discard() are therefore tested at
 * chosen read boundaries.
 */
#include "net/line_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/memory_stream.h"

namespace bm::net {
namespace {

using testing::MemoryStream;

struct LineCase {
  const char* name;
  std::vector<std::string> chunks;  // one per read
  size_t cap;
  std::vector<std::string> lines;          // read in order ...
  // Every case sets it: the read after the listed lines must fail with this code.
  std::optional<std::string> thenFailure;  // ... then this error code
};

TEST(LineReaderTest, ReadsLinesWithinTheirCap) {
  const std::string closed(streamcode::closed);
  const std::string tooLong(lineTooLongCode);
  // The cap counts line bytes without the CR LF. "abc" with cap 3 passes even when its LF comes in
  // a later read, while "abcd" fails before any line is returned.
  const LineCase cases[] = {
      {"crlf and bare lf", {"a1 OK\r\nb\n\r\n"}, 100, {"a1 OK", "b", ""}, closed},
      {"each line in a read of its own", {"a1 OK\r\n", "a2 OK\r\n"}, 100, {"a1 OK", "a2 OK"}, closed},
      {"line split across reads", {"* OK re", "ady\r", "\n* BYE\r\n"}, 100, {"* OK ready", "* BYE"}, closed},
      {"exactly at the cap", {"abc\r\n"}, 3, {"abc"}, closed},
      {"cap reached before the lf arrives", {"abc\r", "\n"}, 3, {"abc"}, closed},
      {"one byte over the cap", {"abcd\r\n"}, 3, {}, tooLong},
      {"no end in sight", {"abcd", "efgh", "ijkl"}, 3, {}, tooLong},
      {"stream ends mid-line", {"a1 OK\r\n", "* partial"}, 100, {"a1 OK"}, closed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream s;
    for (const auto& chunk : c.chunks) s.serve(chunk);
    LineReader r(s);
    for (const auto& want : c.lines) {
      auto got = r.readLine(c.cap);
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(*got, want);
    }
    auto last = r.readLine(c.cap);
    ASSERT_FALSE(last) << "unexpected line " << *last;
    EXPECT_EQ(last.error().code, *c.thenFailure);
  }
}

TEST(LineReaderTest, LiteralsTakeExactCountsAcrossReads) {
  MemoryStream s;
  // The literal's five bytes arrive as "ab", "c" and "de", so readExact has to finish them over
  // three reads and leave ")" as the next line.
  s.serve("* 1 FETCH (BODY[] {5}\r\nab");
  s.serve("c");
  s.serve("de)\r\n");
  LineReader r(s);
  ASSERT_EQ(r.readLine(100).value(), "* 1 FETCH (BODY[] {5}");
  std::string literal;
  ASSERT_TRUE(r.readExact(5, literal));
  EXPECT_EQ(literal, "abcde");
  EXPECT_EQ(r.readLine(100).value(), ")");

  // Past the served chunks, readExact fails with the closed kind.
  auto more = r.readExact(1, literal);
  ASSERT_FALSE(more);
  EXPECT_EQ(streamFailureOf(more.error()), StreamFailure::Closed);
}

TEST(LineReaderTest, DiscardDropsWhatCameBeforeAnUpgrade) {
  MemoryStream s;
  // Both lines come in one read, so after the first readLine the second is already buffered; only
  // discard() keeps it from being returned.
  s.serve("a OK begin TLS\r\n* OK injected\r\n");
  s.serve("* OK secured\r\n");
  LineReader r(s);
  ASSERT_EQ(r.readLine(100).value(), "a OK begin TLS");
  EXPECT_GT(r.buffered(), 0u);
  r.discard();
  EXPECT_EQ(r.buffered(), 0u);
  EXPECT_EQ(r.readLine(100).value(), "* OK secured");
}

}  // namespace
}  // namespace bm::net
