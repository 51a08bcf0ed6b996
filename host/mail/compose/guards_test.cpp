/*
 * Tests the outreach guards with tables of rows. One table checks that the three rules fire in
 * their order when several are broken at once. The other walks reserved and ordinary address forms
 * through isReservedAddress.
 */
#include "mail/compose/guards.h"

#include <gtest/gtest.h>

namespace bm::mail {
namespace {

std::vector<std::string> people(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("p" + std::to_string(i) + "@shop.net");
  return out;
}

TEST(Guards, CheckedInOrder) {
  const std::string footer = "<p data-brindlemoor-compliance=\"footer\">Unsubscribe</p>";
  // Returns a copy of the list with one entry replaced, so a row can plant a reserved address at a
  // chosen place.
  auto with = [](std::vector<std::string> list, size_t at, std::string r) {
    list[at] = std::move(r);
    return list;
  };
  struct Row {
    const char* name;
    std::vector<std::string> recipients;
    std::string html;
    std::string want;  // "" for no error
  };
  // Each row also breaks the later rules, so a passing row proves the earlier rule wins. 51
  // recipients report the count before the reserved address, and of two reserved addresses the
  // first in list order is named.
  const Row rows[] = {
      {"51 with a reserved one and no HTML", with(people(51), 3, "a@example.com"), "",
       "too_many_recipients|50: An email can go to at most 50 recipients (To, Cc and Bcc together). Split it into "
       "smaller sends."},
      {"50, two reserved, no HTML", with(with(people(50), 7, "b@mail.test"), 9, "a@example.com"), "",
       "demo_address|b%40mail.test: b@mail.test is a demo address and can't receive email. Use the business's real "
       "address."},
      {"no HTML", people(2), "",
       "missing_footer: This email has no unsubscribe footer, so it wasn't sent. Anti-spam law (CASL) requires one "
       "in every email."},
      {"HTML without the marker", people(2), "<p>Unsubscribe</p>", "missing_footer"},
      {"the marker in other quotes", people(2), "<p data-brindlemoor-compliance='footer'>x</p>", "missing_footer"},
      {"the marker in other case", people(2), "<p DATA-BRINDLEMOOR-COMPLIANCE=\"footer\">x</p>", "missing_footer"},
      {"50 and the footer", people(50), footer, ""},
  };
  for (const auto& r : rows) {
    Outgoing o;
    o.html = r.html;
    auto s = checkOutgoing(r.recipients, o);
    if (r.want.empty()) {
      EXPECT_TRUE(s) << r.name;
      continue;
    }
    ASSERT_FALSE(s) << r.name;
    // A want with a colon is the whole rendered message; one without is only the error code.
    if (r.want.find(':') == std::string::npos)
      EXPECT_EQ(s.error().code, r.want) << r.name;
    else
      EXPECT_EQ(s.error().text(), r.want) << r.name;
  }
}

TEST(Guards, ReservedAddresses) {
  const std::pair<const char*, bool> rows[] = {
      {"ann@example.com", true},
      {"ann@EXAMPLE.ORG", true},
      {"ann@example.net.", true},           // one trailing dot
      {"ann@example.net..", false},
      {"ann@shop.example.com", true},       // below a reserved name
      {"ann@a.b.example", true},
      {"ann@mail.test", true},
      {"ann@x.invalid", true},
      {"ann@localhost", true},
      {"ann@ localhost ", true},
      {"ann@myexample.com", false},         // same letters, no dot
      {"ann@example.com.au", false},
      {"ann@contest", false},
      {"ann@test.shop.net", false},
      {"\"a@example.com\"@shop.net", false},  // only what follows the last "@"
      {"shop.net@example.com", true},
      {"example.com", false},               // no "@"
      {"ann@", false},
  };
  // Each failing row prints its address, so one run shows every miss.
  for (const auto& [address, reserved] : rows) EXPECT_EQ(isReservedAddress(address), reserved) << address;
}

}  // namespace
}  // namespace bm::mail
