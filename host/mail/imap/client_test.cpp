/*
 * Drives Client against a MemoryStream whose served strings are the server's answers and whose
 * written buffer records every byte the client sends, so each test checks both the result and the
 * exact wire text. Most tests are tables of rows, each run on a fresh client, comparing the error
 * code (empty for success), the written bytes and usable() afterwards. Tags count up from A1
 * within one client, so the expected bytes also show the order of commands. Refusals surface as
 * errcode::no or errcode::bad, unreadable or out-of-step answers as errcode::protocol, and stream
 * trouble as errors carrying a net::StreamFailure.
 */
#include "mail/imap/client.h"

#include <gtest/gtest.h>

#include "testing/memory_stream.h"

namespace bm::mail::imap {
namespace {

using testing::MemoryStream;

// Offers neither LOGINDISABLED nor LITERAL+, so sessions built on it wait for "+" before each
// literal.
const std::string kGreeting = "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n";

// A client past its greeting, with the server's later answers queued.
struct Session {
  // The greeting is queued ahead of the answers so readGreeting consumes it first; the answers
  // then come back in the order given.
  explicit Session(std::vector<std::string> answers, std::string greeting = kGreeting) {
    stream.serve(std::move(greeting));
    for (auto& a : answers) stream.serve(std::move(a));
    // Reading the greeting here means each test starts after the greeting, with the capabilities
    // it offered; a failure is reported but the session is still built.
    auto st = client.readGreeting();
    EXPECT_TRUE(st) << st.error().message;
  }
  MemoryStream stream;
  // stream is declared before client because members are built in declaration order and client is
  // constructed from stream.
  Client client{stream};
};

// Transport errors are told apart from refusals and protocol errors by whether a StreamFailure can
// be recovered from the error.
bool isTransport(const Error& e) { return net::streamFailureOf(e).has_value(); }

TEST(ImapClient, Greetings) {
  struct Row {
    const char* name;
    std::string greeting;
    std::string code;  // empty: accepted
    bool preauth;
  };
  // Only an untagged OK or PREAUTH is accepted; BYE is a refusal, while a tagged answer, a "+" or
  // a non-IMAP line as the first line is a protocol error. Each failed greeting leaves the client
  // unusable, and preauthenticated() is true only for the PREAUTH row.
  const Row rows[] = {
      {"OK", "* OK ready\r\n", "", false},
      {"PREAUTH", "* PREAUTH signed in\r\n", "", true},
      {"BYE is a refusal", "* BYE too many connections\r\n", std::string(errcode::no), false},
      {"tagged answer first", "A1 OK hello\r\n", std::string(errcode::protocol), false},
      {"continuation first", "+ go\r\n", std::string(errcode::protocol), false},
      {"garbage", "SSH-2.0-OpenSSH\r\n", std::string(errcode::protocol), false},
  };
  for (const auto& r : rows) {
    MemoryStream s;
    s.serve(r.greeting);
    Client c(s);
    auto st = c.readGreeting();
    // Mapping success to "" lets one column hold both outcomes: an accepted row compares "" with
    // its empty code.
    EXPECT_EQ(st ? "" : st.error().code, r.code) << r.name;
    EXPECT_EQ(c.usable(), r.code.empty()) << r.name;
    EXPECT_EQ(c.preauthenticated(), r.preauth) << r.name;
  }
  // A stream that serves nothing fails the read itself, so the error is a transport one, not a
  // protocol one.
  MemoryStream silent;
  Client c(silent);
  auto st = c.readGreeting();
  ASSERT_FALSE(st);
  EXPECT_TRUE(isTransport(st.error()));

  MemoryStream bye;
  bye.serve("* BYE too many connections\r\n");
  Client refused(bye);
  // The text after BYE becomes the error message.
  EXPECT_EQ(refused.readGreeting().error().message, "too many connections");
}

TEST(ImapClient, LoginQuotesPrintableTextAndSendsOtherBytesAsLiterals) {
  struct Row {
    const char* name;
    std::string capabilities;
    std::string user, password;
    std::vector<std::string> answers;
    std::string written;
  };
  const Row rows[] = {
      {"plain ASCII", "IMAP4rev1", "ann", "secret", {"A1 OK in\r\n"}, "A1 LOGIN \"ann\" \"secret\"\r\n"},
      {"quote and backslash escaped", "IMAP4rev1", "ann", "a\"b\\c", {"A1 OK in\r\n"},
       "A1 LOGIN \"ann\" \"a\\\"b\\\\c\"\r\n"},
      {"empty password", "IMAP4rev1", "ann", "", {"A1 OK in\r\n"}, "A1 LOGIN \"ann\" \"\"\r\n"},
      {"8-bit password waits for the server", "IMAP4rev1", "ann", "p\xC3\xA4ssword", {"+ go on\r\n", "A1 OK in\r\n"},
       "A1 LOGIN \"ann\" {9}\r\np\xC3\xA4ssword\r\n"},
      {"control byte in the user name", "IMAP4rev1", "a\tb", "x", {"+ go on\r\n", "A1 OK in\r\n"},
       "A1 LOGIN {3}\r\na\tb \"x\"\r\n"},
      {"LITERAL+ sends at once", "IMAP4rev1 LITERAL+", "ann", "p\xC3\xA4ssword", {"A1 OK in\r\n"},
       "A1 LOGIN \"ann\" {9+}\r\np\xC3\xA4ssword\r\n"},
      {"refused before the literal", "IMAP4rev1", "ann", "p\xC3\xA4ssword", {"A1 NO [PRIVACYREQUIRED] no\r\n"},
       "A1 LOGIN \"ann\" {9}\r\n"},
  };
  for (const auto& r : rows) {
    // The greeting is rebuilt per row so whether LITERAL+ is offered can vary.
    Session s(r.answers, "* OK [CAPABILITY " + r.capabilities + "] ready\r\n");
    auto st = s.client.login(r.user, r.password);
    // Sign-in should succeed exactly when the last queued answer is the tagged OK.
    EXPECT_EQ(st.has_value(), r.answers.back().starts_with("A1 OK")) << r.name;
    EXPECT_EQ(s.stream.written, r.written) << r.name;
  }
}

TEST(ImapClient, LoginDisabledUsesAuthenticatePlain) {
  const std::string greeting = "* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN] ready\r\n";
  const std::string request = "A1 AUTHENTICATE PLAIN\r\n";
  const std::string response = "AGFubgBzZWNyZXQ=\r\n";  // "\0ann\0secret"
  struct Row {
    const char* name;
    std::vector<std::string> answers;
    std::string written;
    std::string code;
  };
  // With LOGINDISABLED the client uses AUTHENTICATE PLAIN and sends its response line only after
  // the server's "+". A NO before that "+" leaves only the request written. A second challenge is
  // answered with a lone "*", which cancels the exchange, and the server's BAD becomes
  // errcode::bad.
  const Row rows[] = {
      {"accepted", {"+ \r\n", "A1 OK in\r\n"}, request + response, ""},
      {"wrong password", {"+ \r\n", "A1 NO [AUTHENTICATIONFAILED] failed\r\n"}, request + response,
       std::string(errcode::no)},
      {"refused before the password is sent", {"A1 NO [PRIVACYREQUIRED] no\r\n"}, request, std::string(errcode::no)},
      {"a second challenge is cancelled", {"+ \r\n", "+ more\r\n", "A1 BAD cancelled\r\n"},
       request + response + "*\r\n", std::string(errcode::bad)},
  };
  for (const auto& r : rows) {
    Session s(r.answers, greeting);
    auto st = s.client.login("ann", "secret");
    EXPECT_EQ(st ? "" : st.error().code, r.code) << r.name;
    EXPECT_EQ(s.stream.written, r.written) << r.name;
  }
}

TEST(ImapClient, CapabilitiesAfterSignIn) {
  // The answer's code replaces what the greeting offered, without asking.
  Session coded({"A1 OK [CAPABILITY IMAP4rev1 MOVE UIDPLUS] in\r\n"});
  ASSERT_TRUE(coded.client.login("ann", "secret"));
  // The lookup ignores case: "uidplus" matches UIDPLUS from the code.
  EXPECT_EQ(coded.client.hasCapability("uidplus"), true);
  // AUTH=PLAIN was in the greeting but not in the new list, so the old set is replaced, not
  // merged.
  EXPECT_EQ(coded.client.hasCapability("AUTH=PLAIN"), false);
  EXPECT_EQ(coded.stream.written.find("CAPABILITY"), std::string::npos);

  // Without one, they are asked for again.
  Session plain({"A1 OK in\r\n", "* CAPABILITY IMAP4rev1 MOVE\r\nA2 OK\r\n"});
  ASSERT_TRUE(plain.client.login("ann", "secret"));
  EXPECT_EQ(plain.client.hasCapability("MOVE"), true);
  // Without a code in the OK, the client sends CAPABILITY right after LOGIN, so it is the last
  // command written.
  EXPECT_TRUE(plain.stream.written.ends_with("A2 CAPABILITY\r\n"));
}

TEST(ImapClient, PreauthSendsNoCredentials) {
  // A PREAUTH greeting means the session is already signed in, so login succeeds without writing
  // anything.
  Session s({}, "* PREAUTH [CAPABILITY IMAP4rev1] hi\r\n");
  EXPECT_TRUE(s.client.login("ann", "secret"));
  EXPECT_EQ(s.stream.written, "");
}

TEST(ImapClient, StartTlsDiscardsWhatCameBeforeTheHandshake) {
  // The plaintext after the OK arrives in the same read: an attacker's
  // offer without LOGINDISABLED and a forged answer to the next command.
  Session s({"A1 OK begin TLS\r\n* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] forged\r\nA2 OK forged\r\n",
             "* CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN\r\nA2 OK\r\n"},
            "* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n");
  // After A1 OK the client upgrades the stream once, drops the plaintext still buffered from that
  // read and asks for capabilities again. Only the second served chunk answers A2, so
  // LOGINDISABLED comes from it and the forged A2 OK is never taken.
  ASSERT_TRUE(s.client.startTls());
  EXPECT_EQ(s.stream.upgrades, 1);
  EXPECT_EQ(s.client.hasCapability("LOGINDISABLED"), true);
  EXPECT_EQ(s.stream.written, "A1 STARTTLS\r\nA2 CAPABILITY\r\n");

  // A NO to STARTTLS leaves the stream plain: upgrades stays 0.
  Session refused({"A1 NO not now\r\n"}, "* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n");
  auto st = refused.client.startTls();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().code, errcode::no);
  EXPECT_EQ(refused.stream.upgrades, 0);
}

TEST(ImapClient, ListKeepsTheServersSpellingAndOrder) {
  Session s({"* LIST (\\HasNoChildren \\Sent) \"/\" \"Sent Items\"\r\n"
             "* LIST (\\Noselect) NIL {9}\r\nBo&AOs-te\r\n"
             "* 5 EXISTS\r\n"
             "* LIST () \".\" INBOX\r\n"
             "A1 OK done\r\n"});
  // Names may come quoted, as a literal or as an atom, and a NIL delimiter is accepted.
  auto boxes = s.client.list();
  ASSERT_TRUE(boxes) << boxes.error().message;
  // The EXISTS line is not a mailbox, so three entries remain, in the server's order.
  ASSERT_EQ(boxes->size(), 3u);
  EXPECT_EQ((*boxes)[0].name, "Sent Items");
  EXPECT_EQ((*boxes)[0].attributes, (std::vector<std::string>{"\\HasNoChildren", "\\Sent"}));
  // The name is kept byte for byte, without decoding.
  EXPECT_EQ((*boxes)[1].name, "Bo&AOs-te");
  EXPECT_EQ((*boxes)[2].name, "INBOX");
  EXPECT_EQ(s.stream.written, "A1 LIST \"\" \"*\"\r\n");

  // A LIST line missing its name cannot be read, so the command fails as a protocol error and the
  // client is no longer usable.
  Session odd({"* LIST (\\Sent) \"/\"\r\nA1 OK done\r\n"});
  auto bad = odd.client.list();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, errcode::protocol);
  EXPECT_FALSE(odd.client.usable());
}

TEST(ImapClient, Select) {
  Session s({"* FLAGS (\\Seen)\r\n* 172 EXISTS\r\n* OK [UIDVALIDITY 3857529045] valid\r\n"
             "* OK [UIDNEXT 4392] next\r\nA1 OK [READ-WRITE] done\r\n",
             "* 3 EXPUNGE\r\n* 175 EXISTS\r\n* 9 EXPUNGE\r\nA2 OK\r\n",
             "* 0 EXISTS\r\n* OK [UIDVALIDITY 7] v\r\nA3 OK [READ-ONLY] done\r\n",
             "A4 NO no such mailbox\r\n"});
  // The count comes from EXISTS, UIDVALIDITY from an untagged OK code and write access from the
  // tagged OK's READ-WRITE code.
  auto inbox = s.client.select("INBOX");
  ASSERT_TRUE(inbox) << inbox.error().message;
  EXPECT_EQ(inbox->name, "INBOX");
  EXPECT_EQ(inbox->messages, 172u);
  EXPECT_EQ(inbox->uidValidity, 3857529045u);
  EXPECT_FALSE(inbox->readOnly);
  // Counts follow what the server reports during later commands.
  ASSERT_TRUE(s.client.expunge());
  // Worked count: SELECT reported 172; during EXPUNGE "3 EXPUNGE" makes 171, "175 EXISTS" sets 175
  // and "9 EXPUNGE" leaves 174.
  EXPECT_EQ(s.client.selected()->messages, 174u);

  // The quotes inside the name are escaped within the quoted string.
  auto archive = s.client.select("Archiv \"alt\"");
  ASSERT_TRUE(archive);
  EXPECT_TRUE(archive->readOnly);
  EXPECT_EQ(archive->uidValidity, 7u);

  // The name is five bytes, two of them above 0x7e, so it goes as literal {5}; the NO arrives
  // before any "+", so only the header is written.
  auto missing = s.client.select("Caf\xC3\xA9");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, errcode::no);
  EXPECT_EQ(missing.error().message, "no such mailbox");
  // A failed SELECT leaves nothing selected, but the client stays usable because NO is an ordinary
  // answer.
  EXPECT_FALSE(s.client.selected());
  EXPECT_TRUE(s.client.usable());
  EXPECT_EQ(s.stream.written,
            "A1 SELECT \"INBOX\"\r\nA2 EXPUNGE\r\nA3 SELECT \"Archiv \\\"alt\\\"\"\r\nA4 SELECT {5}\r\n");
}

// The items of a message's metadata window; windowAnswer writes an answer holding all four.
const std::string_view kWindowItems[] = {"UID", "FLAGS", "RFC822.SIZE", "INTERNALDATE"};

std::string windowAnswer(uint32_t seq, uint32_t uid) {
  return "* " + std::to_string(seq) + " FETCH (UID " + std::to_string(uid) +
         " FLAGS (\\Seen) RFC822.SIZE 100 INTERNALDATE \"17-Jul-1996 02:44:25 -0700\")\r\n";
}

TEST(ImapClient, FetchHandsOnEachMessageInArrivalOrder) {
  // A flag change the server reports on its own comes between the answers.
  Session s({windowAnswer(1, 10) + "* 2 FETCH (FLAGS (\\Flagged))\r\n* 4 EXISTS\r\n" + windowAnswer(2, 11) +
                 "A1 OK done\r\n",
             "* 2 FETCH (FLAGS (\\Flagged))\r\n* 1 FETCH (UID 10 BODY[] {12}\r\n",
             "Subject: a\r\n", ")\r\nA2 OK done\r\n"});
  // Each handler call records sequence number and UID; the UID is absent for answers the server
  // sends on its own.
  std::vector<std::pair<uint32_t, std::optional<uint32_t>>> seen;
  auto record = [&](FetchedMessage& m) -> Status {
    seen.emplace_back(m.seq, m.uid);
    return {};
  };
  // false asks by sequence number, so the command is plain FETCH with the set written as 1:2.
  ASSERT_TRUE(s.client.fetch(false, NumberSet::range(1, 2), kWindowItems, record));
  using P = std::pair<uint32_t, std::optional<uint32_t>>;
  // The flag-only FETCH for message 2 is handed on between the two requested answers; the EXISTS
  // line is not.
  EXPECT_EQ(seen, (std::vector<P>{{1, 10u}, {2, std::nullopt}, {2, 11u}}));

  seen.clear();
  std::optional<std::string> body;
  const std::string_view bodyItems[] = {"UID", "BODY.PEEK[]"};
  // true asks by UID. The literal arrives over three reads (the {12} header, the twelve bytes, the
  // closing parenthesis) and is joined into one body; the answer names BODY[] though BODY.PEEK[]
  // was asked for.
  ASSERT_TRUE(s.client.fetch(true, NumberSet::of({10}), bodyItems, [&](FetchedMessage& m) -> Status {
    body = std::move(m.body);
    return record(m);
  }));
  // Here the flag-only answer for message 2 carries no UID and does not reach the handler.
  EXPECT_EQ(seen, (std::vector<P>{{1, 10u}}));
  EXPECT_EQ(body, "Subject: a\r\n");
  EXPECT_EQ(s.stream.written,
            "A1 FETCH 1:2 (UID FLAGS RFC822.SIZE INTERNALDATE)\r\nA2 UID FETCH 10 (UID BODY.PEEK[])\r\n");
}

TEST(ImapClient, FetchErrors) {
  // Three well-formed answers for messages 1 to 3 with UIDs 10 to 12.
  const std::string three = windowAnswer(1, 10) + windowAnswer(2, 11) + windowAnswer(3, 12);
  struct Row {
    const char* name;
    std::string answer;
    bool handlerFails;
    std::string code;
    int calls;
    bool usable;
  };
  // A failing handler is called once and then skipped, though answers are still read up to the
  // tagged line. A tagged NO or BAD wins over the handler's error. An unreadable line, a FETCH
  // numbered 0, another command's tag or a BYE leaves the client unusable; the BYE row ends as
  // closed since the stream ends after it.
  const Row rows[] = {
      {"a handler error stops the calls but not the reading", three + "A1 OK done\r\n", true, "handler", 1, true},
      {"the command's refusal wins over the handler", three + "A1 NO [SERVERBUG] broken\r\n", true,
       std::string(errcode::no), 1, true},
      {"a refusal after good answers", windowAnswer(1, 10) + "A1 BAD bad set\r\n", false, std::string(errcode::bad), 1,
       true},
      {"an unreadable answer in the middle", windowAnswer(1, 10) + "* 2 FETCH (UID 11\r\nA1 OK\r\n", false,
       std::string(errcode::protocol), 1, false},
      {"a FETCH of the wrong shape", "* 2 FETCH (UID eleven)\r\nA1 OK\r\n", false, std::string(errcode::protocol), 0,
       false},
      {"a FETCH without a number", "* 0 FETCH (UID 3)\r\nA1 OK\r\n", false, std::string(errcode::protocol), 0, false},
      {"an answer to another command", windowAnswer(1, 10) + "A7 OK\r\n", false, std::string(errcode::protocol), 1,
       false},
      {"BYE in the middle, then the end of the stream", windowAnswer(1, 10) + "* BYE shutting down\r\n", false,
       std::string(net::streamcode::closed), 1, false},
  };
  for (const auto& r : rows) {
    // The end of the stream follows an answer that ends the session.
    Session s(r.usable ? std::vector<std::string>{r.answer, "A2 OK\r\n"} : std::vector<std::string>{r.answer});
    int calls = 0;
    auto st = s.client.fetch(false, NumberSet::range(1, 3), kWindowItems, [&](FetchedMessage&) -> Status {
      ++calls;
      if (r.handlerFails) return fail("handler", "cache full");
      return {};
    });
    ASSERT_FALSE(st) << r.name;
    EXPECT_EQ(st.error().code, r.code) << r.name;
    EXPECT_EQ(calls, r.calls) << r.name;
    EXPECT_EQ(s.client.usable(), r.usable) << r.name;
    // A usable client is in step: the next command reads its own answer.
    // An unusable one sends nothing more.
    size_t before = s.stream.written.size();
    // A usable client reads A2 OK as the expunge's answer; an unusable one fails at once.
    auto next = s.client.expunge();
    EXPECT_EQ(next.has_value(), r.usable) << r.name;
    EXPECT_EQ(s.stream.written.size() > before, r.usable) << r.name;
  }
}

TEST(ImapClient, RefusesSetsItCannotWrite) {
  Session s({});
  auto none = [](FetchedMessage&) -> Status { return {}; };
  // Sets and items that cannot be written fail with code::invalid before anything is sent: an
  // empty set, an item holding a space, and UID 0.
  EXPECT_EQ(s.client.fetch(true, NumberSet::of({}), kWindowItems, none).error().code, code::invalid);
  const std::string_view spaced[] = {"UID FLAGS"};
  EXPECT_EQ(s.client.fetch(true, NumberSet::of({1}), spaced, none).error().code, code::invalid);
  EXPECT_EQ(s.client.uidExpunge(NumberSet::of({0})).error().code, code::invalid);
  EXPECT_EQ(s.stream.written, "");
}

TEST(ImapClient, ChangingMessages) {
  const std::string_view seen[] = {"\\Seen"};
  const std::string_view flagged[] = {"\\Flagged"};
  struct Row {
    const char* name;
    // std::function lets lambdas with and without captures share one column.
    std::function<Status(Client&)> call;
    std::string answer;
    std::string written;
    std::string code;
  };
  // STORE is sent with .SILENT and the bool picks + or -. An 8-bit target name becomes literal
  // {10} (eight ASCII bytes plus two high ones) and waits for "+". An empty answer means the
  // stream ends, giving streamcode closed.
  const Row rows[] = {
      {"add a flag", [&](Client& c) { return c.uidStore(42, true, seen); }, "A1 OK\r\n",
       "A1 UID STORE 42 +FLAGS.SILENT (\\Seen)\r\n", ""},
      {"remove a flag", [&](Client& c) { return c.uidStore(42, false, flagged); }, "A1 OK\r\n",
       "A1 UID STORE 42 -FLAGS.SILENT (\\Flagged)\r\n", ""},
      {"store refused", [&](Client& c) { return c.uidStore(42, true, seen); }, "A1 NO read-only\r\n",
       "A1 UID STORE 42 +FLAGS.SILENT (\\Seen)\r\n", std::string(errcode::no)},
      {"copy", [](Client& c) { return c.uidCopy(42, "Trash"); }, "A1 OK [COPYUID 1 42 7] done\r\n",
       "A1 UID COPY 42 \"Trash\"\r\n", ""},
      {"copy to an 8-bit name", [](Client& c) { return c.uidCopy(42, "Corbeill\xC3\xA9"); }, "+ ok\r\nA1 OK\r\n",
       "A1 UID COPY 42 {10}\r\nCorbeill\xC3\xA9\r\n", ""},
      {"expunge", [](Client& c) { return c.expunge(); }, "* 3 EXPUNGE\r\nA1 OK\r\n", "A1 EXPUNGE\r\n", ""},
      {"UID EXPUNGE", [](Client& c) { return c.uidExpunge(NumberSet::of({42})); }, "A1 OK\r\n",
       "A1 UID EXPUNGE 42\r\n", ""},
      {"UID EXPUNGE refused", [](Client& c) { return c.uidExpunge(NumberSet::of({42})); }, "A1 BAD unknown\r\n",
       "A1 UID EXPUNGE 42\r\n", std::string(errcode::bad)},
      {"UID EXPUNGE without an answer", [](Client& c) { return c.uidExpunge(NumberSet::of({42})); }, "",
       "A1 UID EXPUNGE 42\r\n", std::string(net::streamcode::closed)},
  };
  for (const auto& r : rows) {
    Session s({r.answer});
    auto st = r.call(s.client);
    EXPECT_EQ(st ? "" : st.error().code, r.code) << r.name;
    EXPECT_EQ(s.stream.written, r.written) << r.name;
  }
}

TEST(ImapClient, MoveTellsRefusalFromFailure) {
  struct Row {
    const char* name;
    std::string answer;
    std::optional<MoveOutcome> outcome;
  };
  // NO and BAD both come back as a successful Refused outcome, so a refusal is told apart from a
  // lost connection, which here is the error case.
  const Row rows[] = {
      {"moved", "* OK [COPYUID 1 42 7] moved\r\n* 3 EXPUNGE\r\nA1 OK done\r\n", MoveOutcome::Moved},
      {"NO", "A1 NO [CANNOT] no\r\n", MoveOutcome::Refused},
      {"BAD", "A1 BAD unknown command\r\n", MoveOutcome::Refused},
      {"no answer", "", std::nullopt},
  };
  for (const auto& r : rows) {
    Session s({r.answer});
    auto got = s.client.uidMove(42, "Archive");
    EXPECT_EQ(s.stream.written, "A1 UID MOVE 42 \"Archive\"\r\n") << r.name;
    if (r.outcome) {
      ASSERT_TRUE(got) << r.name;
      EXPECT_EQ(*got, *r.outcome) << r.name;
    } else {
      ASSERT_FALSE(got) << r.name;
      EXPECT_TRUE(isTransport(got.error())) << r.name;
    }
  }
}

TEST(ImapClient, Append) {
  const std::string_view seen[] = {"\\Seen"};
  // An offset of -420 minutes is written as -0700, and the five-byte message goes as literal {5}.
  const std::string head = "A1 APPEND \"Sent\" (\\Seen) \"17-Jul-1996 02:44:25 -0700\" {5}\r\n";
  // The message bytes follow only after "+", then end with CRLF.
  Session s({"+ go\r\n", "A1 OK [APPENDUID 1 9] done\r\n"});
  ASSERT_TRUE(s.client.append("Sent", seen, InternalDate{837596665000, -420}, "hello"));
  EXPECT_EQ(s.stream.written, head + "hello\r\n");

  // A NO before "+" ends the command with only the head written.
  Session tooBig({"A1 NO [TOOBIG] too big\r\n"});
  auto st = tooBig.client.append("Sent", seen, InternalDate{837596665000, -420}, "hello");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().code, errcode::no);
  EXPECT_EQ(tooBig.stream.written, head);
}

TEST(ImapClient, LogoutEndsTheSession) {
  Session s({"* BYE logging out\r\nA1 OK bye\r\n"});
  // The BYE before the tagged OK belongs to LOGOUT, so logout succeeds but leaves the client
  // unusable; later commands fail as transport errors without writing.
  EXPECT_TRUE(s.client.logout());
  EXPECT_FALSE(s.client.usable());
  auto after = s.client.expunge();
  ASSERT_FALSE(after);
  EXPECT_TRUE(isTransport(after.error()));
  EXPECT_EQ(s.stream.written, "A1 LOGOUT\r\n");
}

TEST(ImapClient, AnswersBetweenCommands) {
  // Untagged answers read between commands: BYE and a tagged answer make the client unusable, a
  // count change does not.
  const std::tuple<const char*, std::string, bool> rows[] = {
      {"BYE ends the session", "* BYE idle for too long\r\n", false},
      {"a count change keeps it", "* 4 EXISTS\r\n", true},
      {"a tagged answer is out of step", "A1 OK\r\n", false},
  };
  for (const auto& [name, answer, usable] : rows) {
    Session s({answer});
    (void)s.client.readUnsolicited();
    EXPECT_EQ(s.client.usable(), usable) << name;
  }
}

TEST(ImapClient, WriteFailuresAreTransportErrors) {
  Session s({});
  // The failure kind is kept in the returned error and the client becomes unusable.
  s.stream.failWrites(net::StreamFailure::TimedOut);
  auto st = s.client.expunge();
  ASSERT_FALSE(st);
  EXPECT_EQ(net::streamFailureOf(st.error()), net::StreamFailure::TimedOut);
  EXPECT_FALSE(s.client.usable());
}

}  // namespace
}  // namespace bm::mail::imap
