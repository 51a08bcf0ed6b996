/*
 * Tests the address guard from several sides. A table of literals goes through parseIp and then
 * publicAddr, and zoned literals and strings parseIp must refuse get their own tests. dialCheck is
 * fed hand-built socket addresses, and Fetcher::dialAllowed is run with an admitted address and
 * port. Each loop streams the failing input into its expectation, so a bad row names itself.
 */
#include "checker/guard.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <cstring>

#include "checker/fetch.h"

namespace bm::checker {
namespace {

// One row: a literal that parseIp must accept, and whether publicAddr should call it public.
struct AddrCase {
  const char* addr;
  bool isPublic;
};

TEST(PublicAddr, Table) {
  const AddrCase cases[] = {
      // IPv4 public
      {"8.8.8.8", true},
      {"1.1.1.1", true},
      {"93.184.216.34", true},
      {"100.63.255.255", true},
      {"100.128.0.0", true},
      {"172.15.255.255", true},
      {"172.32.0.0", true},
      {"192.0.1.1", true},
      {"192.169.0.1", true},
      {"198.17.255.255", true},
      {"198.20.0.0", true},
      {"223.255.255.255", true},
      // IPv4 refused
      {"0.0.0.0", false},
      {"0.1.2.3", false},
      {"127.0.0.1", false},
      {"127.255.255.254", false},
      {"10.0.0.1", false},
      {"10.1.2.3", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"192.168.1.1", false},
      {"169.254.169.254", false},
      {"169.254.0.1", false},
      {"100.64.0.1", false},
      {"100.127.255.255", false},
      {"192.0.0.8", false},
      {"192.0.2.1", false},
      {"198.18.0.1", false},
      {"198.19.255.255", false},
      {"198.51.100.7", false},
      {"203.0.113.9", false},
      {"224.0.0.1", false},
      {"239.255.255.250", false},
      {"240.0.0.1", false},
      {"255.255.255.255", false},
      // IPv6 public
      {"2606:4700::1111", true},
      {"2a00:1450:4001::200e", true},
      {"::ffff:8.8.8.8", true},
      {"::8.8.8.8", true},
      {"64:ff9b::808:808", true},
      {"2002:808:808::", true},
      {"64:ff9b:1::808:808", true},
      {"::ffff:0:8.8.8.8", true},
      {"100:0:0:1::1", true},   // just past 100::/64
      {"2001:1::1", true},      // just past 2001::/32
      {"3fff:1000::1", true},   // just past 3fff::/20
      {"fe00::1", true},
      // IPv6 refused
      {"::", false},
      {"::1", false},
      {"ff02::1", false},
      {"ff05::2", false},
      {"fe80::1", false},
      {"febf::1", false},
      {"fc00::1", false},
      {"fd00::1", false},
      {"fec0::1", false},
      {"feff::1", false},
      {"100::1", false},
      {"2001::1", false},
      {"2001:0:4136:e378:8000:63bf:3fff:fdd2", false},  // Teredo
      {"2001:db8::1", false},
      {"3fff::1", false},
      {"3fff:fff::1", false},
      // IPv4 embedded in IPv6
      {"::ffff:127.0.0.1", false},
      {"::ffff:7f00:1", false},
      {"::ffff:192.168.1.1", false},
      {"::ffff:169.254.169.254", false},
      {"::ffff:0.0.0.0", false},
      {"::127.0.0.1", false},
      {"::10.0.0.1", false},
      {"::0.0.0.2", false},
      // IPv4-translated (stateless translators): judged like the mapped form
      {"::ffff:0:7f00:1", false},
      {"::ffff:0:10.0.0.1", false},
      {"::ffff:0:192.168.1.1", false},
      {"::ffff:0:169.254.169.254", false},
      {"::ffff:0:0.0.0.0", false},
      {"64:ff9b::a00:1", false},
      {"64:ff9b::127.0.0.1", false},
      {"64:ff9b::", false},
      {"2002:a00:1::", false},
      {"2002:7f00:1::", false},
      {"2002:a9fe:a9fe::1", false},
      {"2002::", false},
      // local-use NAT64: every position a translator may use is judged
      {"64:ff9b:1:a00:0:100:808:808", false},  // /48 position holds 10.0.0.1
      {"64:ff9b:1:a:0:1:808:808", false},        // /56 position holds 10.0.0.1
      {"64:ff9b:1:0:a:0:108:808", false},     // /64 position holds 10.0.0.1
      {"64:ff9b:1::7f00:1", false},            // last 32 bits 127.0.0.1
      {"64:ff9b:1::", false},                  // last 32 bits 0.0.0.0
      {"64:ff9b:1::c000:201", false},          // last 32 bits 192.0.2.1
      {"64:ff9b:1:0:a00:1:808:808", true},  // byte 8 is never an address byte
  };
  // ASSERT stops at an unparsable row, because judging an empty optional would mean nothing.
  for (const auto& c : cases) {
    auto ip = parseIp(c.addr);
    ASSERT_TRUE(ip.has_value()) << c.addr;
    EXPECT_EQ(publicAddr(*ip), c.isPublic) << c.addr;
  }
}

// The zone makes the address refused even where the same address without it is public, as
// 2606:4700::1111 is in the table. A numeric zone ("%1") counts the same as a named one.
TEST(PublicAddr, ZonedAddressIsNeverPublic) {
  for (const char* a : {"fe80::1%lo", "2606:4700::1111%eth0", "2606:4700::1111%1"}) {
    auto ip = parseIp(a);
    ASSERT_TRUE(ip.has_value()) << a;
    EXPECT_TRUE(ip->zoned) << a;
    EXPECT_FALSE(publicAddr(*ip)) << a;
  }
}

// "127.1", "0x7f.1" and "2130706433" must fail because inet_pton takes only dotted quads. "::1%"
// fails because an empty zone is refused, and "[::1]" fails because brackets belong to URLs, not
// literals.
TEST(ParseIp, RefusesWhatIsNotAStandardLiteral) {
  for (const char* a : {"", "example.com", "2130706433", "0177.0.0.1", "0x7f.1", "127.1",
                        "1.2.3.4.5", "::1%", "[::1]", "8.8.8.8 ", "::ffff:1.2.3"}) {
    EXPECT_FALSE(parseIp(a).has_value()) << a;
  }
  EXPECT_FALSE(parseIp(std::string_view("8.8.8.8\0", 8)).has_value());
}

// Builds a zero-filled socket address with the port in network order, as a connect call would
// receive it.
sockaddr_in sin4(const char* a, std::uint16_t port = 443) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_port = htons(port);
  inet_pton(AF_INET, a, &s.sin_addr);
  return s;
}

// A non-zero scope marks the address as zoned once fromSockaddr reads it.
sockaddr_in6 sin6(const char* a, std::uint32_t scope = 0, std::uint16_t port = 443) {
  sockaddr_in6 s{};
  s.sin6_family = AF_INET6;
  s.sin6_port = htons(port);
  s.sin6_scope_id = scope;
  inet_pton(AF_INET6, a, &s.sin6_addr);
  return s;
}

// dialCheck's Status tests true on success. Every refusal, whatever its cause, carries code
// blocked and the fixed private-address text.
TEST(DialCheck, JudgesTheDialledSocketAddress) {
  auto pub4 = sin4("8.8.8.8");
  auto loop4 = sin4("127.0.0.1");
  auto pub6 = sin6("2606:4700::1111");
  auto mapped = sin6("::ffff:127.0.0.1");
  auto scoped = sin6("2606:4700::1111", 2);
  auto p = [](auto& s) { return reinterpret_cast<const sockaddr*>(&s); };

  EXPECT_TRUE(dialCheck(p(pub4), sizeof pub4, false));
  EXPECT_TRUE(dialCheck(p(pub6), sizeof pub6, false));
  // These are refused for different reasons. The scoped public address is refused for its scope
  // id. pub6 given only sizeof(sockaddr_in) is too short for AF_INET6, so fromSockaddr gives
  // nullopt. A null pointer also gives nullopt.
  for (auto [sa, len] : {std::pair{p(loop4), socklen_t(sizeof loop4)},
                         std::pair{p(mapped), socklen_t(sizeof mapped)},
                         std::pair{p(scoped), socklen_t(sizeof scoped)},
                         // a truncated address is not trusted
                         std::pair{p(pub6), socklen_t(sizeof(sockaddr_in))},
                         std::pair{static_cast<const sockaddr*>(nullptr), socklen_t(0)}}) {
    auto st = dialCheck(sa, len, false);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().code, code::blocked);
    EXPECT_EQ(st.error().message, "address on a private network");
  }

  // AF_UNIX is neither IPv4 nor IPv6, so fromSockaddr gives nullopt and the dial is refused.
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  EXPECT_FALSE(dialCheck(p(un), sizeof un, false));

  // allowPrivate returns success before the address is even read.
  EXPECT_TRUE(dialCheck(p(loop4), sizeof loop4, true));
}

TEST(DialAllowed, TheAdmittedAddressOnItsOwnPortAndNothingElse) {
  struct Case {
    int admittedPort;  // beside the admitted 127.0.0.1
    const char* addr;
    std::uint16_t port;
    bool allowed;
  } cases[] = {
      // A fixture on a port of its own is reached there alone.
      {18789, "127.0.0.1", 18789, true},
      {18789, "127.0.0.1", 80, false},
      {18789, "127.0.0.1", 443, false},
      {18789, "127.0.0.1", 18790, false},
      {18789, "127.0.0.2", 18789, false},
      {18789, "::1", 18789, false},
      {18789, "::ffff:127.0.0.1", 18789, false},
      // its port leads nowhere else, not even to a public server
      {18789, "8.8.8.8", 18789, false},
      {18789, "2606:4700::1111", 18789, false},
      // while the web is judged as always
      {18789, "8.8.8.8", 443, true},
      {18789, "2606:4700::1111", 80, true},
      {18789, "10.0.0.1", 443, false},
      // Without a port the admitted address is reached on any port.
      {0, "127.0.0.1", 80, true},
      {0, "127.0.0.1", 18789, true},
      {0, "127.0.0.2", 80, false},
      {0, "8.8.8.8", 18789, true},
  };
  for (const auto& c : cases) {
    // A fresh Fetcher is built for each row because the constructor takes its settings by value,
    // fixed for its lifetime.
    FetchSettings settings;
    settings.admitted = parseIp("127.0.0.1");
    settings.admittedPort = c.admittedPort;
    Fetcher f(settings);
    bool allowed = false;
    // A colon marks an IPv6 literal, which needs sockaddr_in6. Everything else is built as IPv4.
    if (std::strchr(c.addr, ':') != nullptr) {
      auto sa = sin6(c.addr, 0, c.port);
      allowed = f.dialAllowed(reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    } else {
      auto sa = sin4(c.addr, c.port);
      allowed = f.dialAllowed(reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    }
    EXPECT_EQ(allowed, c.allowed) << c.addr << " port " << c.port << " with port " << c.admittedPort << " admitted";
  }
}

}  // namespace
}  // namespace bm::checker
