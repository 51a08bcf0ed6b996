/*
 * Decides loopback from the text alone, with no name lookup: only "localhost" and parsed IPv4 or
 * IPv6 literals count.
 */
#include "mail/smtp/loopback.h"

#include <arpa/inet.h>

#include <array>
#include <string>

#include "mail/text.h"

namespace bm::mail::smtp {

bool isLoopback(std::string_view host) {
  if (equalsNoCase(host, "localhost")) return true;
  auto first = host.find_first_not_of("[]");
  if (first == std::string_view::npos) return false;
  // Strips every leading and trailing bracket, so "[[::1]]" becomes "::1"; a host made only of
  // brackets already returned false.
  std::string bare(host.substr(first, host.find_last_not_of("[]") - first + 1));
  std::array<unsigned char, 16> a{};
  if (inet_pton(AF_INET, bare.c_str(), a.data()) == 1) return a[0] == 127;
  if (inet_pton(AF_INET6, bare.c_str(), a.data()) != 1) return false;
  static constexpr std::array<unsigned char, 16> kOne{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return a == kOne;
}

}  // namespace bm::mail::smtp
