#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bm {

// Standard alphabet with padding.
std::string base64Encode(std::string_view bytes);
// Strict: the standard alphabet, whole groups of four, padding only at the
// end. nullopt for anything else.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace bm
