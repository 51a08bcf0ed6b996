#pragma once
// Which server names are this computer. The one rule for every place that
// lets a password travel without encryption.

#include <string_view>

namespace bm::mail::smtp {

// "localhost" in any letter case, or (brackets trimmed from both ends) an
// IPv4 literal in 127.0.0.0/8 or the IPv6 literal ::1. Every other name is
// false, an IPv4-mapped address too: a name that only resolves to loopback
// today may not tomorrow, and the settings check refuses the rest already.
bool isLoopback(std::string_view host);

}  // namespace bm::mail::smtp
