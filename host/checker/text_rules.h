#pragma once
// The small text rules the checker's operations share. Outside text is not
// always UTF-8, so every rule here treats a byte that does not start a valid
// sequence as one character of its own and never fails on it.

#include <string>
#include <string_view>

namespace bm::checker::text {

// Unicode white space (ASCII and the wider spaces) removed from both ends.
std::string_view trim(std::string_view s);

// ASCII letters lowered; every other byte unchanged.
std::string asciiLower(std::string_view s);

}  // namespace bm::checker::text
