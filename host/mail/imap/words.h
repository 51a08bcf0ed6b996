#pragma once
// Small ASCII helpers of the IMAP client: protocol words compare without
// regard to case, numbers are plain decimal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bm::mail::imap {

std::string upperAscii(std::string_view s);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
// Decimal digits only, at least one, fitting 64 bits.
std::optional<uint64_t> parseNumber(std::string_view s);

}  // namespace bm::mail::imap
