/*
 * Table-driven tests for normalizeServer's rules and their order, SMTP default ports, the email
 * checks and username default in normalizeConfig, case-insensitivity of accountKey, and the JSON
 * round trip of a stored account, including refusal of wrong types and the handling of
 * out-of-range ports.
 */
#include "mail/engine/config.h"

#include <gtest/gtest.h>

#include "mail/engine/errors.h"

namespace bm::mail {
namespace {

Server srv(std::string host, int64_t port, std::string security) { return Server{host, port, security}; }

// An expected error is written as the error's text(): the code, the arguments joined by |, then
// the message.
TEST(MailConfig, NormalizeServerAppliesItsRulesInOrder) {
  struct Case {
    Server in;
    std::string host;  // expected, or the error text
    int64_t port;
    std::string security;
    std::string error;
  } cases[] = {
      {srv("imap.shop.net", 0, "tls"), "imap.shop.net", 993, "tls", ""},
      {srv("imap.shop.net", 0, ""), "imap.shop.net", 993, "tls", ""},
      {srv(" imap.shop.net. ", 0, " STARTTLS "), "imap.shop.net", 143, "starttls", ""},
      {srv("localhost", 0, "none"), "localhost", 143, "none", ""},
      {srv("LocalHost", 1143, "none"), "LocalHost", 1143, "none", ""},
      {srv("127.0.0.2", 0, "none"), "127.0.0.2", 143, "none", ""},
      {srv("::1", 0, "none"), "::1", 143, "none", ""},
      {srv("[::1]", 0, "none"), "::1", 143, "none", ""},  // dialled and named bare
      {srv("imap.shop.net", 0, "ssl"), "", 0, "", "unknown_security|IMAP|ssl: Unknown IMAP security setting \"ssl\"."},
      {srv("", 993, "tls"), "", 0, "", "missing_host|IMAP: Enter the IMAP server name."},
      {srv("imap shop.net", 0, "ssl"), "", 0, "", "missing_host|IMAP: Enter the IMAP server name."},  // host first
      {srv("me@imap.shop.net", 0, "tls"), "", 0, "", "missing_host|IMAP: Enter the IMAP server name."},
      {srv("a/b", 0, "tls"), "", 0, "", "missing_host|IMAP: Enter the IMAP server name."},
      {srv("a\\b", 0, "tls"), "", 0, "", "missing_host|IMAP: Enter the IMAP server name."},
      {srv("imap.shop.net", 70000, "tls"), "", 0, "", "bad_port|IMAP: The IMAP port must be between 1 and 65535."},
      {srv("imap.shop.net", -1, "tls"), "", 0, "", "bad_port|IMAP: The IMAP port must be between 1 and 65535."},
      {srv("192.168.1.10", 143, "none"), "", 0, "",
       "plaintext_remote|192.168.1.10: Unencrypted connections are only allowed to this computer. Choose SSL/TLS or "
       "STARTTLS for 192.168.1.10."},
      {srv("localhost.shop.net", 143, "none"), "", 0, "",
       "plaintext_remote|localhost.shop.net: Unencrypted connections are only allowed to this computer. Choose "
       "SSL/TLS or STARTTLS for localhost.shop.net."},
  };
  // Every case uses the IMAP label with 993 for tls and 143 otherwise.
  for (const auto& c : cases) {
    auto r = normalizeServer(c.in, "IMAP", 993, 143);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.in.host << " " << r.error().text();
      EXPECT_EQ(r->host, c.host);
      EXPECT_EQ(r->port, c.port) << c.in.host;
      EXPECT_EQ(r->security, c.security);
    } else {
      ASSERT_FALSE(r) << c.in.host;
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

TEST(MailConfig, SmtpDefaultsToItsOwnPorts) {
  // SMTP gets 465 under tls and 587 under starttls. With none, a remote SMTP host is still
  // refused.
  Config c{"ann@shop-one.net", "", "", "", srv("imap.shop-one.net", 0, "tls"), srv("smtp.shop-one.net", 0, "tls")};
  EXPECT_EQ(normalizeConfig(c)->smtp.port, 465);
  c.smtp.security = "starttls";
  EXPECT_EQ(normalizeConfig(c)->smtp.port, 587);
  c.smtp.security = "none";
  EXPECT_EQ(normalizeConfig(c).error().code, err::plaintextRemote);
}

TEST(MailConfig, NormalizeConfigChecksTheAddressAndFillsTheUsername) {
  struct Case {
    std::string email, name, username, provider;
    std::string error;  // code, or empty
    std::string wantUser, wantName, wantProvider;
  } cases[] = {
      {" ann@shop-one.net ", " Ann\r\nBcc: x ", "", " Gmail ", "", "ann@shop-one.net", "Ann  Bcc: x", "gmail"},
      {"ann@shop-one.net", "", "  login-7 ", "", "", "login-7", "", ""},
      {"Ann <ann@shop-one.net>", "", "", "", "invalid_email", "", "", ""},
      {"<ann@shop-one.net>", "", "", "", "invalid_email", "", "", ""},
      {"ann@shop-one.net, bob@shop-one.net", "", "", "", "invalid_email", "", "", ""},
      {"ann", "", "", "", "invalid_email", "", "", ""},
      {"", "", "", "", "invalid_email", "", "", ""},
      {"ann@@shop-one.net", "", "", "", "invalid_email", "", "", ""},
  };
  // The first case shows trimming, a CR LF in the name turned into spaces, the provider
  // lower-cased and the username defaulted to the email. The second case shows an explicit
  // username trimmed and kept.
  for (const auto& c : cases) {
    Config in{c.email, c.name, c.username, c.provider, srv("imap.shop-one.net", 0, ""), srv("smtp.shop-one.net", 0, "")};
    auto r = normalizeConfig(in);
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << c.email;
      // Every refused address gives the same invalid_email text, whichever check failed.
      EXPECT_EQ(r.error().text(), "invalid_email: Enter a valid email address.");
      continue;
    }
    ASSERT_TRUE(r) << c.email;
    EXPECT_EQ(r->email, "ann@shop-one.net");
    EXPECT_EQ(r->username, c.wantUser);
    EXPECT_EQ(r->name, c.wantName);
    EXPECT_EQ(r->provider, c.wantProvider);
  }
}

TEST(MailConfig, AccountKeyIgnoresCaseOfUserAndHost) {
  Config c;
  c.username = "ann@shop-one.net";
  c.imap = srv("imap.shop-one.net", 993, "tls");
  // The expected key is fixed here, so any change to the hashed text or its encoding breaks the
  // test.
  EXPECT_EQ(accountKey(c), "f46d0dea565abf0894f6");
  c.username = "ANN@Shop-One.net";
  c.imap.host = "IMAP.shop-one.NET";
  EXPECT_EQ(accountKey(c), "f46d0dea565abf0894f6");
  c.imap.port = 143;
  // Changing only the port changes the key.
  EXPECT_NE(accountKey(c), "f46d0dea565abf0894f6");
}

TEST(MailConfig, StoredAccountReadsBackAndRefusesWrongTypes) {
  Account a{{"ann@shop-one.net", "Ann", "ann", "gmail", srv("imap.x.net", 993, "tls"), srv("smtp.x.net", 465, "tls")},
            {"INBOX", "Sent", "", "Trash", "", "Junk"},
            true};
  // The account is dumped with an indent of 2, so the check below sees the stored layout and the
  // config object first.
  auto text = dumpJson(toJson(a), 2);
  EXPECT_EQ(text.substr(0, 30), "{\n  \"config\": {\n    \"email\": \"");
  auto back = accountFromJson(*parseJson(text));
  ASSERT_TRUE(back);
  // Serialising the read-back account reproduces the same text, so no field is lost or reordered.
  EXPECT_EQ(dumpJson(toJson(*back), 2), text);

  // Each refused input has a value of the wrong type at a different level: a number email, a
  // string port, a string gmail flag, and a top-level array.
  EXPECT_FALSE(accountFromJson(*parseJson(R"({"config":{"email":7}})")));
  EXPECT_FALSE(accountFromJson(*parseJson(R"({"config":{"imap":{"port":"993"}}})")));
  EXPECT_FALSE(accountFromJson(*parseJson(R"({"config":{},"gmail":"yes"})")));
  EXPECT_FALSE(accountFromJson(*parseJson(R"([1,2])")));
  // Absent keys are accepted and read as empty.
  EXPECT_TRUE(accountFromJson(*parseJson(R"({"config":{"email":"a@b.net"}})")));
  // A port far out of range reads as one normalizeServer refuses, never as
  // a cast the number cannot survive.
  for (const char* port : {"1e300", "-1e300", "18446744073709551615", "993.0"}) {
    // 1e300 and -1e300 are floats outside 0 to 65535, and 18446744073709551615 is unsigned above
    // 65535, so all three read as -1. Only 993.0 reads as 993.
    auto c = configFromJson(*parseJson(std::string(R"({"imap":{"host":"h.net","port":)") + port + "}}"));
    ASSERT_TRUE(c) << port;
    EXPECT_EQ(c->imap.port == 993, std::string(port) == "993.0") << port;
  }
  // A fractional port is refused outright instead of being rounded.
  EXPECT_FALSE(configFromJson(*parseJson(R"({"imap":{"port":993.5}})")));
}

}  // namespace
}  // namespace bm::mail
