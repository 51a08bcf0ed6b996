// Hostile answers: mutations of a recorded session through the response
// parser and through a whole client session. Nothing may crash, hang or
// grow beyond the caps; an answer the client gives up on leaves it unusable.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "mail/imap/client.h"
#include "mail/mutate.h"
#include "testing/memory_stream.h"

namespace bm::mail::imap {
namespace {

using Seconds = std::chrono::duration<double>;

// The server's side of one session, as a server of our test lab answers.
const std::vector<std::string>& sessionAnswers() {
  // Eleven answers: the greeting, then one for each command A1 to A10, in the order playSession
  // sends them. They include a mailbox name sent as a 9-byte literal, a FETCH line without UID
  // between two that have one, a space-padded INTERNALDATE day, a 49-byte body literal, and a
  // BODYSTRUCTURE followed by a header literal. Seeds built from them therefore reach each of
  // these parser paths.
  static const std::vector<std::string> answers = {
      "* OK [CAPABILITY IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+ STARTTLS AUTH=PLAIN] ready.\r\n",
      "A1 OK [CAPABILITY IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE SORT THREAD=REFERENCES MULTIAPPEND "
      "UNSELECT CHILDREN NAMESPACE UIDPLUS LIST-EXTENDED I18NLEVEL=1 LITERAL+ MOVE SPECIAL-USE] Logged in\r\n",
      "* LIST (\\HasNoChildren \\Drafts) \"/\" Drafts\r\n* LIST (\\HasNoChildren \\Sent) \"/\" \"Sent Items\"\r\n"
      "* LIST (\\Noselect \\HasChildren) \"/\" {9}\r\nBo&AOs-te\r\n* LIST (\\HasNoChildren) \"/\" INBOX\r\n"
      "A2 OK List completed (0.001 + 0.000 secs).\r\n",
      "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n* OK [PERMANENTFLAGS (\\Answered \\Flagged "
      "\\Deleted \\Seen \\Draft \\*)] Flags permitted.\r\n* 3 EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 1700000000] "
      "UIDs valid\r\n* OK [UIDNEXT 13] Predicted next UID\r\nA3 OK [READ-WRITE] Select completed.\r\n",
      "* 1 FETCH (UID 10 FLAGS (\\Seen) RFC822.SIZE 120 INTERNALDATE \"17-Jul-1996 02:44:25 -0700\")\r\n"
      "* 2 FETCH (FLAGS (\\Flagged))\r\n* 2 FETCH (UID 11 FLAGS () RFC822.SIZE 3000000 INTERNALDATE "
      "\" 7-Jul-1996 02:44:25 -0700\")\r\nA4 OK Fetch completed.\r\n",
      "* 1 FETCH (UID 10 BODY[] {49}\r\nSubject: hi\r\nTo: a@shop-two.net\r\n\r\nHello there.\r\n)\r\n"
      "A5 OK Fetch completed.\r\n",
      "* 2 FETCH (UID 11 BODYSTRUCTURE ((\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 12 1 NIL NIL "
      "NIL NIL)(\"application\" \"pdf\" (\"name\" \"a.pdf\") NIL NIL \"base64\" 1000 NIL (\"attachment\" "
      "(\"filename\" \"a.pdf\")) NIL NIL) \"mixed\" (\"boundary\" \"b\") NIL NIL NIL) BODY[HEADER] {14}\r\n"
      "Subject: x\r\n\r\n)\r\nA6 OK Fetch completed.\r\n",
      "A7 OK Store completed.\r\n",
      "* OK [COPYUID 1700000000 10 4] Moved UIDs.\r\n* 1 EXPUNGE\r\nA8 OK Move completed.\r\n",
      "A9 OK [APPENDUID 1700000001 5] Append completed.\r\n",
      "* BYE Logging out\r\nA10 OK Logout completed.\r\n",
  };
  return answers;
}

std::string joined() {
  // The whole session as one stream, used both as a mutation seed and by the play-through test
  // below.
  std::string all;
  for (const auto& a : sessionAnswers()) all += a;
  return all;
}

// Every command of the engine's use in turn, until the client gives up.
void playSession(std::string_view server) {
  testing::MemoryStream stream;
  stream.serve(std::string(server));
  Client c(stream);
  // A protocol error must leave the client unusable. Other failures, such as a refusal, may leave
  // it usable, and then the session goes on.
  auto check = [&](bool ok, const Error* e) {
    if (!ok && e && e->is(errcode::protocol)) {
      EXPECT_FALSE(c.usable());
    }
  };
  // Returns whether the client can still be used, so the sequence below stops at the first step
  // that leaves it unusable.
  auto step = [&](auto&& result) {
    check(result.has_value(), result ? nullptr : &result.error());
    return c.usable();
  };
  const std::string_view window[] = {"UID", "FLAGS", "RFC822.SIZE", "INTERNALDATE"};
  const std::string_view body[] = {"UID", "BODY.PEEK[]"};
  const std::string_view large[] = {"UID", "BODYSTRUCTURE", "BODY.PEEK[HEADER]"};
  const std::string_view seen[] = {"\\Seen"};
  size_t held = 0;
  auto handler = [&](FetchedMessage& m) -> Status {
    // Records the largest body plus header that any one message held. This is checked at the end
    // against the per-response body budget of twice kMaxBodyLiteral.
    held = std::max(held, (m.body ? m.body->size() : 0) + (m.header ? m.header->size() : 0));
    return {};
  };
  // The steps follow the order of sessionAnswers, so an unmutated stream answers each command in
  // turn.
  if (!step(c.readGreeting())) return;
  if (!step(c.login("ann", "p\xC3\xA4ss"))) return;
  if (!step(c.list())) return;
  if (!step(c.select("INBOX"))) return;
  if (!step(c.fetch(false, NumberSet::range(1, 3), window, handler))) return;
  if (!step(c.fetch(true, NumberSet::of({10}), body, handler))) return;
  if (!step(c.fetch(true, NumberSet::of({11}), large, handler))) return;
  if (!step(c.uidStore(10, true, seen))) return;
  if (!step(c.uidMove(10, "Archive"))) return;
  if (!step(c.append("Sent", seen, InternalDate{0, 0}, "hello"))) return;
  step(c.logout());
  EXPECT_LE(held, 2 * kMaxBodyLiteral);
}

void parseAll(std::string_view server) {
  StringFeed feed(server);
  while (!feed.done()) {
    // The loop stops at the first failed response instead of reading on past it.
    if (!readResponse(feed)) break;
  }
}

TEST(ImapHostile, MutatedAnswers) {
  // Tokens the mutator may insert: line ends, literal announcements (one of them one byte over the
  // body cap, one beyond 32 bits), unbalanced and deep parentheses, quotes, backslashes, brackets,
  // status and tag words, FETCH and body item names, a NUL and a DEL byte.
  const std::vector<std::string> tokens = {"\r\n", "{", "}", "{5}\r\n", "{52428802}\r\n", "{99999999999}\r\n",
                                           "(", ")", "((((((((", "\"", "\\", "[", "]", "NIL", "* ", "+ ",
                                           "A1 ", "OK ", "NO ", "BYE ", " FETCH (", "BODY[] ", "UID ",
                                           "BODYSTRUCTURE (", "[CAPABILITY ", std::string(1, '\0'), "\x7f"};
  // Each answer alone and the joined session serve as seeds.
  std::vector<std::string> seeds = sessionAnswers();
  seeds.push_back(joined());
  struct Entry {
    const char* name;
    void (*fn)(std::string_view);
  };
  const Entry entries[] = {{"parser", parseAll}, {"client session", playSession}};
  for (const auto& e : entries) {
    // Both the bare parser and a whole client session are run. Each gets its Mutator seed from a
    // fixed base plus the length of its name, so the two runs start from different seeds.
    mutate::Mutator m(0x1A4A9000 + std::string_view(e.name).size(), tokens);
    auto report = mutate::run(seeds, e.fn, m, 3000, Seconds(4));
    std::printf("%s: %zu inputs, largest %zu bytes, slowest %.3f s\n", e.name, report.inputs, report.largest,
                report.slowest.count());
    // Needing more inputs than seeds shows that mutated inputs ran, not only the seeds; any input
    // taking a second or more fails, and the first 200 bytes of the slowest are shown.
    EXPECT_GT(report.inputs, seeds.size()) << e.name;
    EXPECT_LT(report.slowest.count(), 1.0) << e.name << " slowest input: " << report.slowestInput.substr(0, 200);
  }
}

TEST(ImapHostile, TheRecordedSessionPlaysThrough) {
  // The seeds must reach the end of a session, or the mutations above
  // would only ever test the greeting.
  testing::MemoryStream stream;
  stream.serve(joined());
  Client c(stream);
  ASSERT_TRUE(c.readGreeting());
  ASSERT_TRUE(c.login("ann", "p\xC3\xA4ss"));
  auto boxes = c.list();
  ASSERT_TRUE(boxes);
  // The LIST answer has four lines, one of them with a literal name.
  EXPECT_EQ(boxes->size(), 4u);
  ASSERT_TRUE(c.select("INBOX"));
  const std::string_view window[] = {"UID", "FLAGS", "RFC822.SIZE", "INTERNALDATE"};
  const std::string_view body[] = {"UID", "BODY.PEEK[]"};
  const std::string_view large[] = {"UID", "BODYSTRUCTURE", "BODY.PEEK[HEADER]"};
  const std::string_view seen[] = {"\\Seen"};
  auto none = [](FetchedMessage&) -> Status { return {}; };
  ASSERT_TRUE(c.fetch(false, NumberSet::range(1, 3), window, none));
  std::optional<std::string> bytes;
  ASSERT_TRUE(c.fetch(true, NumberSet::of({10}), body, [&](FetchedMessage& m) -> Status {
    bytes = m.body;
    return {};
  }));
  // The body literal ends with the message text.
  EXPECT_TRUE(bytes && bytes->ends_with("Hello there.\r\n"));
  std::optional<bool> attachments;
  ASSERT_TRUE(c.fetch(true, NumberSet::of({11}), large, [&](FetchedMessage& m) -> Status {
    attachments = m.hasAttachments;
    return {};
  }));
  // The second part in the BODYSTRUCTURE carries an attachment disposition.
  EXPECT_EQ(attachments, true);
  ASSERT_TRUE(c.uidStore(10, true, seen));
  // The A8 answer carries a COPYUID code and an EXPUNGE, and the test expects Moved.
  EXPECT_EQ(c.uidMove(10, "Archive"), MoveOutcome::Moved);
  ASSERT_TRUE(c.append("Sent", seen, InternalDate{0, 0}, "hello"));
  ASSERT_TRUE(c.logout());
}

}  // namespace
}  // namespace bm::mail::imap
