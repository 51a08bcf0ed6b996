/*
 * Pins the error vocabulary's exact English messages. It fills every code, including both wordings
 * where a code has two, and checks that the rows cover the vocabulary exactly. It also checks that
 * error text keeps the parseable "code|arg: message" shape for awkward arguments. Further checks
 * cover how quoteValue escapes characters and which errors count as user errors.
 */
#include "mail/engine/errors.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace bm::mail {
namespace {

// One expected case: the code, its arguments, whether to use the second wording, and the full
// message.
struct Row {
  std::string code;
  std::vector<std::string> args;
  bool alt;
  std::string message;
};

// Every message of the vocabulary, filled, exactly as the interface shows it.
TEST(MailErrors, EveryCodeHasItsExactMessage) {
  // The rows follow the vocabulary order. The unknown_folder row shows %q escaping an argument
  // that contains quotes.
  const Row rows[] = {
      {"invalid_email", {}, false, "Enter a valid email address."},
      {"missing_host", {"IMAP"}, false, "Enter the IMAP server name."},
      {"unknown_security", {"SMTP", "ssl"}, false, "Unknown SMTP security setting \"ssl\"."},
      {"bad_port", {"IMAP"}, false, "The IMAP port must be between 1 and 65535."},
      {"plaintext_remote", {"mail.shop.net"}, false, "Unencrypted connections are only allowed to this computer. Choose SSL/TLS or STARTTLS for mail.shop.net."},
      {"missing_password", {}, false, "Enter your password or app password."},
      {"reach", {"::1", "993"}, false, "Couldn't reach ::1:993. Check the server name and your connection."},
      {"tls_failed", {"mail.shop.net", "143"}, false, "Couldn't set up a secure connection with mail.shop.net:143. Check the port and security setting."},
      {"closed", {"mail.shop.net", "993"}, false, "mail.shop.net:993 closed the connection. Check the port and security setting."},
      {"connect_failed", {"mail.shop.net", "993", "odd: reply"}, false, "Couldn't connect to mail.shop.net:993: odd: reply"},
      {"certificate", {}, false, "The mail server's security certificate isn't valid."},
      {"starttls_missing", {"mail.shop.net", "587"}, false, "mail.shop.net doesn't offer STARTTLS on port 587. Choose SSL/TLS instead."},
      {"auth", {}, false, "Wrong email or app password."},
      {"auth_busy", {"smtp.shop.net", "454 4.7.0 try later"}, false, "smtp.shop.net couldn't sign you in right now (454 4.7.0 try later). Try again in a few minutes."},
      {"auth_method", {"smtp.shop.net", "CRAM-MD5, XOAUTH2"}, false, "smtp.shop.net asks for a sign-in method Brindlemoor doesn't support (CRAM-MD5, XOAUTH2)."},
      {"no_auth", {"smtp.shop.net", "25"}, false, "smtp.shop.net doesn't accept a sign-in on port 25. Check the SMTP port and security setting."},
      {"lost", {"mail.shop.net"}, false, "Lost the connection to mail.shop.net. Try again."},
      {"server_refused", {"mail.shop.net", "NO [CANNOT] mailbox gone"}, false, "mail.shop.net refused the request: NO [CANNOT] mailbox gone"},
      {"server_refused", {"mail.shop.net"}, true, "mail.shop.net refused the request."},
      {"server_busy", {"451 later"}, false, "The mail server couldn't take the message right now: 451 later. Try again in a few minutes."},
      {"rejected", {"550 no such user"}, false, "The mail server rejected the message: 550 no such user"},
      {"save_secret_failed", {"disk full"}, false, "Couldn't save the password on this computer: disk full"},
      {"save_account_failed", {"disk full"}, false, "Couldn't save the mailbox settings: disk full"},
      {"not_connected", {}, false, "No mailbox is connected."},
      {"secret_unreadable", {}, false, "The saved password can't be read on this computer. Connect your mailbox again."},
      {"remove_failed", {"busy"}, false, "Couldn't remove the saved mailbox: busy"},
      {"unknown_folder", {"Inbox \"x\""}, false, "Unknown folder \"Inbox \\\"x\\\"\"."},
      {"no_folder", {"archive"}, false, "This mailbox has no archive folder."},
      {"unknown_flag", {"read"}, false, "Unknown flag \"read\"."},
      {"cache_failed", {"No space left on device"}, false, "Couldn't save the mail cache: No space left on device"},
      {"message_gone", {}, false, "This message is no longer on the server."},
      {"unreadable", {}, false, "This message couldn't be read."},
      {"too_large", {"50"}, false, "This email is over 50 MB, too big to open here. Open it in your usual mail app."},
      {"attachment_gone", {}, false, "That attachment isn't in the message any more."},
      {"invalid_address", {"a@b@c"}, false, "“a@b@c” isn't a valid email address."},
      {"no_recipients", {}, false, "Add at least one recipient."},
      {"bad_attachment", {"quote.pdf"}, false, "The attachment “quote.pdf” couldn't be read."},
      {"too_many_recipients", {"50"}, false, "An email can go to at most 50 recipients (To, Cc and Bcc together). Split it into smaller sends."},
      {"demo_address", {"info@example.com"}, false, "info@example.com is a demo address and can't receive email. Use the business's real address."},
      {"missing_footer", {}, false, "This email has no unsubscribe footer, so it wasn't sent. Anti-spam law (CASL) requires one in every email."},
      {"daily_limit", {"200", "12"}, false, "Brindlemoor sends to at most 200 recipients a day. Recipients left today: 12. Send this email tomorrow."},
      {"counter_failed", {"bad json"}, false, "Couldn't read today's send count: bad json"},
      {"counter_failed", {"bad json"}, true, "Couldn't save today's send count: bad json"},
  };
  // Comparing the two sets fails when a vocabulary code has no row here, so every new code needs a
  // row.
  std::set<std::string> codes;
  for (const auto& r : rows) {
    auto e = userError(r.code, r.args, r.alt);
    EXPECT_EQ(e.code, r.code);
    EXPECT_EQ(e.message, r.message) << r.code;
    EXPECT_TRUE(isUserError(e)) << r.code;
    codes.insert(r.code);
  }
  std::set<std::string> known;
  for (const auto& v : vocabulary()) known.insert(std::string(v.code));
  EXPECT_EQ(codes, known);
}

// The interface reads "code|arg|arg: message" back with one expression; an
// argument must never break that shape, whatever it holds.
TEST(MailErrors, ArgumentsAreEscapedSoTheTextStaysParseable) {
  // Each case pairs reach arguments with the expected text() output.
  struct Case {
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {{"::1", "993"}, "reach|%3A%3A1|993: Couldn't reach ::1:993. Check the server name and your connection."},
      {{"a|b", "1"}, "reach|a%7Cb|1: Couldn't reach a|b:1. Check the server name and your connection."},
      {{"mail shop.net", "25"},
       "reach|mail+shop.net|25: Couldn't reach mail shop.net:25. Check the server name and your connection."},
      {{"m\xc3\xa9l.net", "7"}, "reach|m%C3%A9l.net|7: Couldn't reach m\xc3\xa9l.net:7. Check the server name and your connection."},
      {{"x-_.~", "2"}, "reach|x-_.~|2: Couldn't reach x-_.~:2. Check the server name and your connection."},
  };
  // The pattern is a lowercase code, then any number of "|arg" pieces with no '|', ':' or
  // whitespace, then ": " and a message that may span lines.
  const std::regex shape(R"(^([a-z_]+)((?:\|[^|:\s]*)*): ([\s\S]*)$)");
  for (const auto& c : cases) {
    auto text = userError(err::reach, c.args).text();
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
  }
  // Without arguments the text is just "code: message", with no '|'.
  EXPECT_EQ(userError(err::auth).text(), "auth: Wrong email or app password.");
}

TEST(MailErrors, QuotingEscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(quoteValue("read"), "\"read\"");
  EXPECT_EQ(quoteValue("a\"b\\c"), "\"a\\\"b\\\\c\"");
  // The explicit length of 7 keeps the embedded NUL and the byte after it, which a plain C string
  // would cut off.
  EXPECT_EQ(quoteValue(std::string("t\tn\nz\0\x7f", 7)), "\"t\\tn\\nz\\x00\\x7f\"");
  EXPECT_EQ(quoteValue("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
}

// Errors whose code is not in the vocabulary, such as stream or OS errors, are not user errors.
TEST(MailErrors, OnlyTheVocabularyCountsAsAUserError) {
  EXPECT_FALSE(isUserError(Error("stream_closed", "end of stream")));
  EXPECT_FALSE(isUserError(Error("os", "No such file")));
  EXPECT_TRUE(isUserError(userError(err::notConnected)));
}

}  // namespace
}  // namespace bm::mail
