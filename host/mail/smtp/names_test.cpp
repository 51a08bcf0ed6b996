/*
 * Table tests for isLoopback and heloNameFor; each case prints its input on failure.
 */
#include <gtest/gtest.h>

#include "mail/smtp/helo_name.h"
#include "mail/smtp/loopback.h"

namespace bm::mail::smtp {
namespace {

TEST(SmtpNames, IsLoopback) {
  // The false cases fix what is refused: IPv4-mapped and short "127.1" forms, a zone suffix, a
  // port, a trailing dot, surrounding space and the empty name.
  const std::pair<const char*, bool> cases[] = {
      {"localhost", true},        {"LocalHost", true},         {"127.0.0.1", true},
      {"127.0.0.2", true},        {"127.255.255.254", true},   {"::1", true},
      {"[::1]", true},            {"[[::1]]", true},           {"0:0:0:0:0:0:0:1", true},
      {"[127.0.0.1]", true},      {"::ffff:127.0.0.1", false},  {"128.0.0.1", false},
      {"10.0.0.1", false},        {"192.168.1.10", false},     {"::2", false},
      {"::ffff:10.0.0.1", false}, {"::", false},               {"0.0.0.0", false},
      {"localhost.", false},      {"localhost.localdomain", false}, {"mail.localhost", false},
      {"127.1", false},           {"::1%lo", false},           {"127.0.0.1:25", false},
      {"", false},                {"[]", false},               {" 127.0.0.1", false},
  };
  for (const auto& [host, want] : cases) EXPECT_EQ(isLoopback(host), want) << host;
}

TEST(SmtpNames, HeloNameFor) {
  const std::string label63(63, 'a');
  // label63 marks the length limit: 63 letters pass, while one more turns the whole name into
  // "localhost".
  const std::pair<std::string, std::string> cases[] = {
      {"mail.shop-one.net", "mail.shop-one.net"},
      {"DESKTOP-4F2K9", "DESKTOP-4F2K9"},
      {"a", "a"},
      {"0host.1", "0host.1"},
      {label63 + ".net", label63 + ".net"},
      {label63 + "a.net", "localhost"},
      {"my_pc", "localhost"},
      {"host name", "localhost"},
      {"-host", "localhost"},
      {"host-", "localhost"},
      {"a.-b", "localhost"},
      {"a..b", "localhost"},
      {"host.", "localhost"},
      {".host", "localhost"},
      {"", "localhost"},
      {"m\xc3\xbcnchen", "localhost"},
  };
  for (const auto& [host, want] : cases) EXPECT_EQ(heloNameFor(host), want) << host;
  // The machine's own name differs between computers, so only its validity is checked; the
  // "localhost" fallback passes as well.
  EXPECT_TRUE(isDnsName(heloName()));
}

}  // namespace
}  // namespace bm::mail::smtp
