#pragma once
// The few text rules the checker's records share: how outside text is
// trimmed and how a long value is shortened for display. Outside text is not
// always UTF-8, so every rule here treats a byte that does not start a valid
// sequence as one character of its own and never fails on it.

#include <cstddef>
#include <string>
#include <string_view>

namespace bm::checker::text {

// Unicode white space (ASCII and the wider spaces) removed from both ends.
std::string_view trim(std::string_view s);

// ASCII letters lowered; every other byte unchanged.
std::string asciiLower(std::string_view s);

// s itself when it has at most n characters (code points); otherwise the
// first n - 1 characters, trimmed, followed by "…".
std::string cut(std::string_view s, size_t n);

}  // namespace bm::checker::text
