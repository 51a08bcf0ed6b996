#pragma once
// The checker fetches addresses that come from listings, pages and DNS, none
// of which we trust. This is the judgement of which dialled addresses are
// acceptable: only ones a public web server can have, so that no input can
// make the checker reach the user's own machine or network.

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace bm::checker {

// Error codes (in base/error.h) double as the words a result reports; the
// messages are fixed texts the interface shows.
inline constexpr std::string_view kPrivateAddress = "address on a private network";
inline constexpr std::string_view kTooManyRedirects = "too many redirects";
inline constexpr std::string_view kNonWebAddress = "redirect to a non-web address";
inline constexpr std::string_view kOtherWebsite = "address on another website";

// A numeric address as it is dialled. IPv4 keeps its 4 bytes in network
// order in bytes[0..3]; `zoned` records an IPv6 zone (scope id), which only
// ever names a local link.
struct IpAddr {
  bool v6 = false;
  bool zoned = false;
  std::array<std::uint8_t, 16> bytes{};
};

// Reads a literal address with inet_pton; an IPv6 literal may carry "%zone".
// Anything that is not a literal in the standard form is nullopt (the odd
// IPv4 spellings like "0x7f.1" are not literals here; the URL parser turns
// them into dotted quads before anything dials).
std::optional<IpAddr> parseIp(std::string_view text);

// From a socket address about to be connected; nullopt for any family other
// than IPv4 and IPv6.
std::optional<IpAddr> fromSockaddr(const sockaddr* sa, socklen_t len);

bool publicAddr(const IpAddr& ip);

// The check made on every connection attempt, right before it is opened.
// Refuses (code blocked) unless the address is public; allowPrivate exists
// for tests that run servers on loopback and is never set by the program.
Status dialCheck(const sockaddr* sa, socklen_t len, bool allowPrivate);

}  // namespace bm::checker
