/*
 * Drives Session through scripted conversations on a MemoryStream: each case serves the server's
 * replies as chunks, runs the engine's sign-in order, then checks the exact bytes the client wrote
 * and the error's code, message and reply code. A table of Flow cases covers most sign-in
 * outcomes, and separate tests cover what STARTTLS forgets, how echoed credentials are masked,
 * refusals that send nothing, and dot doubling in `data`. Each failing flow also checks that the
 * error message holds neither the password, its Base64 form nor the PLAIN token.
 */
#include "mail/smtp/session.h"

#include <gtest/gtest.h>

#include "testing/memory_stream.h"

namespace bm::mail::smtp {
namespace {

// The credentials passed to every `auth` call; the Base64 constants below are what the client must
// write for them, compared byte for byte against `stream.written`.
constexpr std::string_view kUser = "ann@shop-one.net";
constexpr std::string_view kPass = "s3cret pass";
// Base64 of NUL user NUL password, of the user and of the password.
constexpr std::string_view kPlain = "AGFubkBzaG9wLW9uZS5uZXQAczNjcmV0IHBhc3M=";
// What LOGIN sends after the username prompt and after the password prompt, each on its own line.
constexpr std::string_view kUser64 = "YW5uQHNob3Atb25lLm5ldA==";
constexpr std::string_view kPass64 = "czNjcmV0IHBhc3M=";

// Served first in nearly every flow, since `greet` must read a 220 before EHLO is sent.
const std::string kGreeting = "220 mx.shop-one.net ESMTP\r\n";
std::string ehlo(std::string_view lastLine) { return "250-mx.shop-one.net\r\n250-SIZE 33554432\r\n250 " + std::string(lastLine) + "\r\n"; }
// Used both for reply chunks the server serves and for the command lines the client is expected to
// write.
std::string line(std::string_view s) { return std::string(s) + "\r\n"; }

// One scripted conversation: the session's configuration, the server's chunks in serving order,
// everything the client must write, and the outcome.
struct Flow {
  const char* name;
  std::string host;
  std::string serverName;  // empty: host
  // With this false and no STARTTLS, only a loopback host may receive the password.
  bool tls;                // encrypted from the first byte
  bool startTls;
  // One chunk may hold several replies, as in the STARTTLS flow that checks bytes buffered with
  // the 220 are dropped.
  std::vector<std::string> server;
  std::string written;     // everything the client sent
  // Also selects the check: an empty error expects a successful status.
  std::string error = {};    // empty: signed in and quit
  std::string message = {};  // the error's message, when it matters
  // Zero leaves the reply code unchecked.
  int reply = 0;             // the reply code of a code::reply error
};

// The sign-in half as the engine runs it: QUIT only after a sign-in.
Status signIn(Session& s, const Flow& f) {
  // Each step returns the first failure, so `written` shows exactly how far a flow got; QUIT is
  // never written by a flow that fails earlier.
  if (auto st = s.greet(); !st) return st;
  if (auto st = s.hello("client.test"); !st) return st;
  if (f.startTls)
    if (auto st = s.startTls(); !st) return st;
  if (auto st = s.auth(kUser, kPass); !st) return st;
  return s.quit();
}

TEST(SmtpSession, SignInFlows) {
  const std::string hello = line("EHLO client.test");
  const std::string plain = line("AUTH PLAIN " + std::string(kPlain));
  const std::string login = line("AUTH LOGIN") + line(kUser64) + line(kPass64);
  const std::string quit = line("QUIT");
  // The second prompt carries padding and upper case, so a successful LOGIN flow shows prompts are
  // trimmed and compared in lower case.
  const std::string loginPrompts[] = {line("334 VXNlcm5hbWU6"), line("334 ICBQQVNTV09SRCAg")};  // "Username:", "  PASSWORD  "
  const Flow flows[] = {
      {"PLAIN over TLS", "smtp.shop-one.net", "", true, false,
       {kGreeting, ehlo("AUTH PLAIN LOGIN"), line("235 2.7.0 Authentication successful"), line("221 Bye")},
       hello + plain + quit, ""},
      {"STARTTLS, then EHLO again; bytes sent with the 220 are dropped", "smtp.shop-one.net", "", false, true,
       {kGreeting, ehlo("STARTTLS"), line("220 Ready to start TLS") + line("250 AUTH CRAM-MD5"),
        ehlo("AUTH PLAIN"), line("235 ok"), line("221 Bye")},
       hello + line("STARTTLS") + hello + plain + quit, ""},
      {"LOGIN only: prompts trimmed and compared in lower case", "smtp.shop-one.net", "", true, false,
       {kGreeting, ehlo("AUTH LOGIN"), loginPrompts[0], loginPrompts[1], line("235 ok"), line("221 Bye")},
       hello + login + quit, ""},
      {"mechanisms upper-cased and split", "smtp.shop-one.net", "", true, false,
       {kGreeting, ehlo("AUTH cram-md5   xoauth2"), line("235 ok"), line("221 Bye")},
       hello, std::string(code::authMethod), "CRAM-MD5, XOAUTH2"},
      {"CRAM-MD5 only", "smtp.shop-one.net", "", true, false, {kGreeting, ehlo("AUTH CRAM-MD5")},
       hello, std::string(code::authMethod), "CRAM-MD5"},
      {"AUTH with no mechanism", "smtp.shop-one.net", "", true, false, {kGreeting, ehlo("AUTH")},
       hello, std::string(code::authMethod), ""},
      {"no AUTH", "smtp.shop-one.net", "", true, false, {kGreeting, ehlo("8BITMIME")},
       hello, std::string(code::noAuth)},
      {"535 carries its code", "smtp.shop-one.net", "", true, false,
       {kGreeting, ehlo("AUTH PLAIN"), line("535 5.7.8 Authentication credentials invalid")},
       hello + plain, std::string(code::reply), "535 5.7.8 Authentication credentials invalid", 535},
      {"454 carries its code", "smtp.shop-one.net", "", true, false,
       {kGreeting, ehlo("AUTH LOGIN"), loginPrompts[0], line("454 4.7.0 Temporary authentication failure")},
       hello + line("AUTH LOGIN") + line(kUser64), std::string(code::reply), "", 454},
      {"PLAIN refused unencrypted to another computer", "smtp.shop-one.net", "", false, false,
       {kGreeting, ehlo("AUTH PLAIN")}, hello, std::string(code::unencrypted), "unencrypted connection"},
      {"LOGIN refused unencrypted to another computer", "10.0.0.5", "", false, false,
       {kGreeting, ehlo("AUTH LOGIN")}, hello, std::string(code::unencrypted), "unencrypted connection"},
      {"PLAIN unencrypted to 127.0.0.2", "127.0.0.2", "", false, false,
       {kGreeting, ehlo("AUTH PLAIN"), line("235 ok"), line("221 Bye")}, hello + plain + quit, ""},
      {"LOGIN unencrypted to 127.0.0.2", "127.0.0.2", "", false, false,
       {kGreeting, ehlo("AUTH LOGIN"), loginPrompts[0], loginPrompts[1], line("235 ok"), line("221 Bye")},
       hello + login + quit, ""},
      {"PLAIN unencrypted to [::1]", "[::1]", "", false, false,
       {kGreeting, ehlo("AUTH PLAIN"), line("235 ok"), line("221 Bye")}, hello + plain + quit, ""},
      {"another server name than the configured host", "smtp.shop-one.net", "smtp.elsewhere.net", true, false,
       {kGreeting, ehlo("AUTH PLAIN")}, hello, std::string(code::wrongHost), "wrong host name"},
      {"LOGIN prompt that is neither user nor password", "smtp.shop-one.net", "", true, false,
       {kGreeting, ehlo("AUTH LOGIN"), line("334 Q2hhbGxlbmdlOg=="), line("501 5.7.0 Auth aborted")},
       hello + line("AUTH LOGIN") + line("*"), std::string(code::protocol), "unexpected LOGIN prompt"},
      {"LOGIN prompt that is not Base64", "smtp.shop-one.net", "", true, false,
       {kGreeting, ehlo("AUTH LOGIN"), line("334 Username:"), line("501 5.7.0 Auth aborted")},
       hello + line("AUTH LOGIN") + line("*"), std::string(code::protocol), "unexpected LOGIN prompt"},
      {"LOGIN prompts that never end", "smtp.shop-one.net", "", true, false,
       {kGreeting, ehlo("AUTH LOGIN"), loginPrompts[0], loginPrompts[0], loginPrompts[0], loginPrompts[0],
        loginPrompts[0], line("501 aborted")},
       hello + line("AUTH LOGIN") + line(kUser64) + line(kUser64) + line(kUser64) + line(kUser64) + line("*"),
       std::string(code::protocol)},
      {"PLAIN answered with a challenge", "smtp.shop-one.net", "", true, false,
       {kGreeting, ehlo("AUTH PLAIN"), line("334 "), line("501 aborted")},
       hello + plain + line("*"), std::string(code::protocol)},
      {"STARTTLS not offered", "smtp.shop-one.net", "", false, true, {kGreeting, ehlo("AUTH PLAIN")},
       hello, std::string(code::noStartTls)},
      {"STARTTLS refused", "smtp.shop-one.net", "", false, true,
       {kGreeting, ehlo("STARTTLS"), line("454 4.7.0 TLS not available")},
       hello + line("STARTTLS"), std::string(code::reply), "", 454},
      {"greeting refuses service", "smtp.shop-one.net", "", true, false, {line("554 no service here")},
       "", std::string(code::reply), "554 no service here", 554},
      {"EHLO refused", "smtp.shop-one.net", "", true, false, {kGreeting, line("502 5.5.1 Command not implemented")},
       hello, std::string(code::reply), "", 502},
      {"server closes after the greeting", "smtp.shop-one.net", "", true, false, {kGreeting},
       hello, std::string(net::streamcode::closed)},
      {"garbage instead of the EHLO reply", "smtp.shop-one.net", "", true, false, {kGreeting, line("HTTP/1.1 400")},
       hello, std::string(code::protocol)},
  };
  for (const auto& f : flows) {
    SCOPED_TRACE(f.name);
    // A fresh stream for each flow, so neither served bytes nor `written` carry over between
    // cases.
    testing::MemoryStream stream;
    stream.setEncrypted(f.tls);
    // All replies are queued before the session starts; reads consume them in order.
    for (const auto& chunk : f.server) stream.serve(chunk);
    // An empty `serverName` stands for `host`, so only the wrong-host flow sets it.
    Session s(stream, {f.host, f.serverName});
    auto st = signIn(s, f);
    // Checked for failures too, proving that a refusal wrote nothing beyond the expected lines.
    EXPECT_EQ(stream.written, f.written);
    if (f.error.empty()) {
      EXPECT_TRUE(st) << st.error().message;
      continue;
    }
    // ASSERT rather than EXPECT so that `st.error()` is never reached on a successful status.
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().code, f.error) << st.error().message;
    // For code::authMethod the message is compared even when empty, because "AUTH with no
    // mechanism" expects an empty list of mechanisms.
    if (!f.message.empty() || f.error == code::authMethod) {
      EXPECT_EQ(st.error().message, f.message);
    }
    if (f.reply) {
      // value_or avoids dereferencing an empty optional when the error carries no reply.
      EXPECT_EQ(replyOf(st.error()).value_or(ReplyInfo{}).code, f.reply);
    }
    // Run for every failing flow, not only the sign-in refusals.
    for (auto secret : {kPass, kPass64, kPlain}) EXPECT_EQ(st.error().message.find(secret), std::string::npos);
  }
}

TEST(SmtpSession, StartTlsForgetsEarlierExtensions) {
  testing::MemoryStream stream;
  // The server accepts STARTTLS, then answers the second EHLO with 421, so the upgrade happens but
  // the new EHLO fails.
  for (auto chunk : {kGreeting, ehlo("STARTTLS"), line("220 go ahead"), line("421 shutting down")}) stream.serve(chunk);
  Session s(stream, {"smtp.shop-one.net", ""});
  ASSERT_TRUE(s.greet());
  ASSERT_TRUE(s.hello("client.test"));
  // Lower-case lookup still finds the keyword, since keywords compare in upper case.
  EXPECT_TRUE(s.extension("starttls"));
  auto st = s.startTls();
  ASSERT_FALSE(st);
  EXPECT_EQ(replyOf(st.error()).value_or(ReplyInfo{}).code, 421);
  // Exactly one upgrade took place, although the EHLO after it failed.
  EXPECT_EQ(stream.upgrades, 1);
  // Both extensions are gone even though the post-upgrade EHLO announced nothing new.
  EXPECT_FALSE(s.extension("STARTTLS"));
  EXPECT_FALSE(s.extension("SIZE"));
}

TEST(SmtpSession, EchoedCredentialsLeaveTheErrorText) {
  const std::string echoes[] = {std::string(kPlain), std::string(kPass64), std::string(kPass)};
  for (const auto& echo : echoes) {
    SCOPED_TRACE(echo);
    testing::MemoryStream stream;
    stream.setEncrypted(true);
    for (auto chunk : {kGreeting, ehlo("AUTH PLAIN"), line("535-you sent " + echo), line("535 and " + echo + " again")})
      stream.serve(chunk);
    Session s(stream, {"smtp.shop-one.net", ""});
    ASSERT_TRUE(s.greet());
    ASSERT_TRUE(s.hello("client.test"));
    auto st = s.auth(kUser, kPass);
    ASSERT_FALSE(st);
    auto r = replyOf(st.error());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 535);
    // Lines of the reply text are joined with "\n", and every echo is replaced by "***".
    EXPECT_EQ(r->text, "you sent ***\nand *** again");
  }
}

TEST(SmtpSession, OutOfStepAndLineBreaksSendNothing) {
  testing::MemoryStream stream;
  // Not an SMTP reply, so `greet` fails with code::protocol and the session falls out of step.
  stream.serve("garbage\r\n");
  Session s(stream, {"smtp.shop-one.net", ""});
  EXPECT_FALSE(s.greet());
  EXPECT_FALSE(s.inStep());
  // Once out of step, even QUIT is refused.
  EXPECT_EQ(s.quit().error().code, code::protocol);

  testing::MemoryStream fresh;
  Session t(fresh, {"smtp.shop-one.net", ""});
  // Embedded CR LF, a lone trailing LF and a lone trailing CR: each is refused.
  for (auto bad : {"RCPT TO:<a@b.net>\r\nDATA", "NOOP\n", "NOOP\r"}) {
    auto r = t.command(bad);
    ASSERT_FALSE(r);
    // The general invalid code, not one of the SMTP codes.
    EXPECT_EQ(r.error().code, bm::code::invalid);
  }
  EXPECT_EQ(fresh.written, "");
  // Refusing a line leaves the session in step.
  EXPECT_TRUE(t.inStep());
}

// Lines that begin with a dot go out doubled, so none of them can end the
// data early; the end is one dot on its own line.
TEST(SmtpSession, DataDoublesLeadingDots) {
  // For example "a\r\n..b\r\n." becomes "a\r\n...b\r\n..\r\n.\r\n": the leading dots double, the
  // final "." is doubled and given CR LF, then the end line follows.
  struct Case {
    std::string message, wire;
  } cases[] = {
      {"a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
      {".a\r\n", "..a\r\n.\r\n"},
      {"a\r\n.\r\nb\r\n", "a\r\n..\r\nb\r\n.\r\n"},
      {"a\r\n..b\r\n.", "a\r\n...b\r\n..\r\n.\r\n"},
      {"no end", "no end\r\n.\r\n"},
      {"a.b\r\n", "a.b\r\n.\r\n"},
  };
  for (const auto& c : cases) {
    testing::MemoryStream stream;
    // `data` is called with no DATA command before it; only the reply to the end of the data is
    // served.
    stream.serve("250 2.0.0 queued\r\n");
    Session s(stream, {"smtp.shop-one.net", ""});
    auto r = s.data(c.message);
    ASSERT_TRUE(r) << c.message;
    EXPECT_EQ(r->code, 250);
    EXPECT_EQ(stream.written, c.wire) << c.message;
  }
}

}  // namespace
}  // namespace bm::mail::smtp
