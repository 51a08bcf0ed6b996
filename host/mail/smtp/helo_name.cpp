/*
 * Checks a host name against DNS label rules and picks the EHLO name: the machine's host name when
 * it passes, otherwise "localhost".
 */
#include "mail/smtp/helo_name.h"

#include <unistd.h>

#include <array>

namespace bm::mail::smtp {

namespace {

bool isLabelChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool isLabel(std::string_view l) {
  if (l.empty() || l.size() > 63 || l.front() == '-' || l.back() == '-') return false;
  for (char c : l)
    if (!isLabelChar(c)) return false;
  return true;
}

}  // namespace

bool isDnsName(std::string_view name) {
  for (;;) {
    auto dot = name.find('.');
    // An empty label is what rejects "a..b", a leading or trailing dot, and the empty name.
    if (!isLabel(name.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

std::string heloNameFor(std::string_view hostName) {
  return isDnsName(hostName) ? std::string(hostName) : std::string("localhost");
}

std::string heloName() {
  std::array<char, 256> buf{};
  // Passing one byte less than the zeroed buffer keeps a terminating zero even when a long name is
  // cut off.
  if (gethostname(buf.data(), buf.size() - 1) != 0) return "localhost";
  return heloNameFor(buf.data());
}

}  // namespace bm::mail::smtp
