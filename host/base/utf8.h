#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bm {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view s);

// Length in bytes of the longest prefix of s of at most maxBytes bytes that
// does not end inside a multi-byte character.
size_t utf8Prefix(std::string_view s, size_t maxBytes);

// s with every invalid sequence replaced by U+FFFD.
std::string toValidUtf8(std::string_view s);

}  // namespace bm
