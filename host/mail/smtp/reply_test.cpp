/*
 * Tests readReply on whole, split, capped and malformed input served through a MemoryStream. It
 * also checks that replyOf recovers a reply through a wrapping error, and runs mutated server
 * answers through the parser under size and time bounds.
 */
#include "mail/smtp/reply.h"

#include <gtest/gtest.h>

#include <chrono>

#include "mail/mutate.h"
#include "testing/memory_stream.h"

namespace bm::mail::smtp {
namespace {

// One table row: each chunk is served as a separate read, and a code of 0 means readReply must
// fail with the code in error, which defaults to the protocol code.
struct ReplyCase {
  const char* name;
  std::vector<std::string> chunks;  // one read each
  int code;                         // 0: an error is expected
  std::vector<std::string> lines;
  std::string error = std::string(code::protocol);
};

// Builds n lines, n-1 "250-line" continuations and then last; for example, codeLines(3, "250
// end\r\n") gives two continuations and the end line.
std::string codeLines(size_t n, std::string_view last) {
  std::string out;
  for (size_t i = 1; i < n; ++i) out += "250-line\r\n";
  return out + std::string(last);
}

TEST(SmtpReply, Parses) {
  // atCap is kMaxReplyLineBytes bytes long, including its "250 " head; the table expects it to
  // pass and one extra byte to fail.
  const std::string atCap = "250 " + std::string(kMaxReplyLineBytes - 4, 'x');
  const ReplyCase cases[] = {
      {"one line", {"250 OK\r\n"}, 250, {"OK"}},
      {"several lines", {"250-mx.test\r\n250-SIZE 100\r\n250 AUTH PLAIN\r\n"}, 250, {"mx.test", "SIZE 100", "AUTH PLAIN"}},
      {"split across reads", {"25", "0-a\r\n2", "50 b\r", "\n"}, 250, {"a", "b"}},
      {"bare LF", {"220 hi\n"}, 220, {"hi"}},
      {"code alone", {"221\r\n"}, 221, {""}},
      {"empty text after the space", {"354 \r\n"}, 354, {""}},
      {"text keeps inner spaces and bytes", {"535 5.7.8  bad\xff\r\n"}, 535, {"5.7.8  bad\xff"}},
      {"a line at the cap", {atCap + "\r\n"}, 250, {atCap.substr(4)}},
      {"as many lines as allowed", {codeLines(kMaxReplyLines, "250 end\r\n")}, 250, {}},
      {"a line over the cap", {atCap + "x\r\n"}, 0, {}},
      {"a line that never ends", {std::string(1 << 20, '2')}, 0, {}},
      {"one line too many", {codeLines(kMaxReplyLines + 1, "250 end\r\n")}, 0, {}},
      {"code changes within the reply", {"250-a\r\n251 b\r\n"}, 0, {}},
      {"class changes within the reply", {"250-a\r\n550 b\r\n"}, 0, {}},
      {"not a reply", {"HTTP/1.1 200 OK\r\n"}, 0, {}},
      {"two digits", {"25 OK\r\n"}, 0, {}},
      {"four digits", {"2500 OK\r\n"}, 0, {}},
      {"code below 200", {"199 OK\r\n"}, 0, {}},
      {"code above 599", {"600 OK\r\n"}, 0, {}},
      {"empty line", {"\r\n"}, 0, {}},
      {"stream ends inside a reply", {"250-a\r\n"}, 0, {}, std::string(net::streamcode::closed)},
      {"stream ends inside a line", {"250 a"}, 0, {}, std::string(net::streamcode::closed)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MemoryStream s;
    for (const auto& chunk : c.chunks) s.serve(chunk);
    net::LineReader in(s);
    auto r = readReply(in);
    if (c.code == 0) {
      // On error only the code is compared, so stream-closed and protocol failures stay
      // distinguishable.
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->code, c.code);
    // An empty expected list skips the comparison; the kMaxReplyLines row relies on that and
    // checks only the code.
    if (!c.lines.empty()) {
      EXPECT_EQ(r->lines, c.lines);
    }
  }
}

TEST(SmtpReply, TwoRepliesInOneReadStayApart) {
  testing::MemoryStream s;
  s.serve("220 hi\r\n250-a\r\n250 b\r\n");
  net::LineReader in(s);
  // Both replies arrive in one read, so the reader must keep the rest of its buffer for the second
  // call.
  EXPECT_EQ(readReply(in)->code, 220);
  EXPECT_EQ(readReply(in)->text(), "a\nb");
}

TEST(SmtpReply, ReplyOfFindsTheReply) {
  Error e = replyError(Reply{535, {"5.7.8 bad", "see 1:2|3"}});
  auto r = replyOf(e);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 535);
  EXPECT_EQ(r->text, "5.7.8 bad\nsee 1:2|3");

  // Wrapping e as a cause must still expose the code, while errors not made by replyError give
  // nullopt.
  Error outer("connect", "while signing in");
  outer.wrap(e);
  EXPECT_EQ(replyOf(outer).value_or(ReplyInfo{}).code, 535);
  EXPECT_FALSE(replyOf(Error(code::protocol, "x")));
  EXPECT_FALSE(replyOf(net::streamError(net::StreamFailure::Closed, "gone")));
}

// Mutated server answers through the parser until it gives up: no crash,
// no read past a cap, bounded time for each input.
TEST(SmtpReply, MutatedAnswers) {
  const std::vector<std::string> seeds = {
      "220 mx.shop-one.net ESMTP Postfix\r\n",
      "250-mx.shop-one.net\r\n250-SIZE 33554432\r\n250-8BITMIME\r\n250-STARTTLS\r\n250-AUTH PLAIN LOGIN\r\n"
      "250 HELP\r\n",
      "334 VXNlcm5hbWU6\r\n334 UGFzc3dvcmQ6\r\n235 2.7.0 Authentication successful\r\n",
      "535 5.7.8 Authentication credentials invalid\r\n454 4.7.0 Temporary authentication failure\r\n",
      "554-not here\r\n554 go away\r\n221 Bye\r\n",
  };
  mutate::Mutator m(0x53A7B0, {"\r\n", "\n", "250-", "250 ", "334 ", "5", " ", "-", "\r", std::string(5000, 'x')});
  size_t largest = 0;
  auto report = mutate::run(
      seeds,
      [&](std::string_view input) {
        testing::MemoryStream s;
        s.serve(std::string(input));
        net::LineReader in(s);
        // Reads replies until the first failure, which each input reaches at the latest when the
        // served bytes run out.
        for (;;) {
          auto r = readReply(in);
          if (!r) break;
          ASSERT_LE(r->lines.size(), kMaxReplyLines);
          for (const auto& l : r->lines) largest = std::max(largest, l.size());
        }
      },
      m, 5000, std::chrono::seconds(5));
  // More inputs than seeds shows that mutants ran; no kept line passes the cap, and the slowest
  // input took under half a second.
  EXPECT_GT(report.inputs, seeds.size());
  EXPECT_LE(largest, kMaxReplyLineBytes);
  EXPECT_LT(report.slowest.count(), 0.5) << report.slowestInput;
}

}  // namespace
}  // namespace bm::mail::smtp
