#include "checker/guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace bm::checker {
namespace {

using V4 = std::uint32_t;  // host order, so prefixes compare as integers

constexpr V4 v4(unsigned a, unsigned b, unsigned c, unsigned d) {
  return (V4(a) << 24) | (V4(b) << 16) | (V4(c) << 8) | V4(d);
}

bool inV4(V4 a, V4 net, int bits) {
  V4 mask = bits == 0 ? 0 : ~V4(0) << (32 - bits);
  return (a & mask) == net;
}

V4 v4At(const std::array<std::uint8_t, 16>& b, std::initializer_list<int> idx) {
  V4 out = 0;
  for (int i : idx) out = (out << 8) | b[static_cast<std::size_t>(i)];
  return out;
}

struct V4Range {
  V4 net;
  int bits;
};

// Ranges that never hold a public web server.
constexpr V4Range kV4Refused[] = {
    {v4(0, 0, 0, 0), 8},       {v4(10, 0, 0, 0), 8},     {v4(100, 64, 0, 0), 10},
    {v4(127, 0, 0, 0), 8},     {v4(169, 254, 0, 0), 16}, {v4(172, 16, 0, 0), 12},
    {v4(192, 0, 0, 0), 24},    {v4(192, 0, 2, 0), 24},   {v4(192, 168, 0, 0), 16},
    {v4(198, 18, 0, 0), 15},   {v4(198, 51, 100, 0), 24}, {v4(203, 0, 113, 0), 24},
    {v4(224, 0, 0, 0), 4},     {v4(240, 0, 0, 0), 4},  // 240/4 holds the broadcast address
};

bool publicV4(V4 a) {
  for (const auto& r : kV4Refused)
    if (inV4(a, r.net, r.bits)) return false;
  return true;
}

// What a local-use NAT64 translator could map to the user's own network.
bool localV4(V4 a) {
  return inV4(a, v4(127, 0, 0, 0), 8) || inV4(a, v4(10, 0, 0, 0), 8) ||
         inV4(a, v4(172, 16, 0, 0), 12) || inV4(a, v4(192, 168, 0, 0), 16) ||
         inV4(a, v4(169, 254, 0, 0), 16) || inV4(a, v4(100, 64, 0, 0), 10);
}

// Prefix test over the leading `bits` bits of an IPv6 address.
bool inV6(const std::array<std::uint8_t, 16>& b, std::initializer_list<std::uint8_t> prefix,
          int bits) {
  int i = 0;
  for (std::uint8_t p : prefix) {
    int take = bits - 8 * i;
    if (take <= 0) break;
    std::uint8_t mask = take >= 8 ? 0xff : static_cast<std::uint8_t>(0xff << (8 - take));
    if ((b[static_cast<std::size_t>(i)] & mask) != (p & mask)) return false;
    ++i;
  }
  // Bits beyond the listed bytes must be zero.
  for (; 8 * i < bits; ++i) {
    int take = bits - 8 * i;
    std::uint8_t mask = take >= 8 ? 0xff : static_cast<std::uint8_t>(0xff << (8 - take));
    if ((b[static_cast<std::size_t>(i)] & mask) != 0) return false;
  }
  return true;
}

using Prefix96 = std::array<std::uint8_t, 12>;

// Prefixes whose last 32 bits name the IPv4 host a connection ends up at,
// directly or through a translator on the user's network, so that IPv4
// address is what gets judged.
constexpr Prefix96 kV4InLast32[] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff},  // mapped
    {0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0},  // translated (stateless translators)
    {0x00, 0x64, 0xff, 0x9b},                    // well-known NAT64
    {},  // compatible; also holds :: and ::1, refused as 0.0.0.0/8
};

bool publicV6(const std::array<std::uint8_t, 16>& b) {
  const V4 last = v4At(b, {12, 13, 14, 15});
  for (const auto& p : kV4InLast32)
    if (std::equal(p.begin(), p.end(), b.begin())) return publicV4(last);

  if (inV6(b, {0xff}, 8)) return false;        // multicast
  if (inV6(b, {0xfe, 0x80}, 10)) return false;  // link-local
  if (inV6(b, {0xfc}, 7)) return false;        // unique local

  if (inV6(b, {0x20, 0x02}, 16)) return publicV4(v4At(b, {2, 3, 4, 5}));
  if (inV6(b, {0x00, 0x64, 0xff, 0x9b, 0x00, 0x01}, 48)) {
    // The translator's prefix length is unknown, so every position RFC 6052
    // allows under a /48 is read as if it held the embedded address.
    if (!publicV4(last)) return false;
    return !localV4(v4At(b, {6, 7, 9, 10})) && !localV4(v4At(b, {7, 9, 10, 11})) &&
           !localV4(v4At(b, {9, 10, 11, 12}));
  }
  if (inV6(b, {0x01, 0x00}, 64)) return false;             // discard-only
  if (inV6(b, {0x20, 0x01}, 32)) return false;             // Teredo and friends
  if (inV6(b, {0x20, 0x01, 0x0d, 0xb8}, 32)) return false;  // documentation
  if (inV6(b, {0x3f, 0xff}, 20)) return false;             // documentation
  if (inV6(b, {0xfe, 0xc0}, 10)) return false;             // site-local
  return true;
}

}  // namespace

std::optional<IpAddr> parseIp(std::string_view text) {
  IpAddr ip;
  std::string s(text);
  if (s.find('\0') != std::string::npos) return std::nullopt;
  if (inet_pton(AF_INET, s.c_str(), ip.bytes.data()) == 1) return ip;
  if (auto pct = s.find('%'); pct != std::string::npos) {
    if (pct + 1 == s.size()) return std::nullopt;
    ip.zoned = true;
    s.resize(pct);
  }
  if (inet_pton(AF_INET6, s.c_str(), ip.bytes.data()) != 1) return std::nullopt;
  ip.v6 = true;
  return ip;
}

std::optional<IpAddr> fromSockaddr(const sockaddr* sa, socklen_t len) {
  if (sa == nullptr) return std::nullopt;
  IpAddr ip;
  if (sa->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in in;
    std::memcpy(&in, sa, sizeof in);
    std::memcpy(ip.bytes.data(), &in.sin_addr, 4);
    return ip;
  }
  if (sa->sa_family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6;
    std::memcpy(&in6, sa, sizeof in6);
    std::memcpy(ip.bytes.data(), &in6.sin6_addr, 16);
    ip.v6 = true;
    ip.zoned = in6.sin6_scope_id != 0;
    return ip;
  }
  return std::nullopt;
}

bool publicAddr(const IpAddr& ip) {
  if (!ip.v6) return publicV4(v4At(ip.bytes, {0, 1, 2, 3}));
  if (ip.zoned) return false;
  return publicV6(ip.bytes);
}

Status dialCheck(const sockaddr* sa, socklen_t len, bool allowPrivate) {
  if (allowPrivate) return {};
  auto ip = fromSockaddr(sa, len);
  if (!ip || !publicAddr(*ip)) return fail(code::blocked, kPrivateAddress);
  return {};
}

}  // namespace bm::checker
