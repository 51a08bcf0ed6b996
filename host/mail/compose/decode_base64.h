#pragma once
// Base64 as it arrives from the interface and from HTML: a data-URL prefix,
// either alphabet, padding or none, white space anywhere.

#include <optional>
#include <string>
#include <string_view>

namespace bm::mail {

// A text longer than 4 characters that starts with "data:" loses everything
// up to its first ","; spaces, tabs, CR and LF go, then trailing "=". A
// text with "-" or "_" is read in the URL-safe alphabet, any other in the
// standard one. nullopt for any other character or a length no Base64 text
// can have.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace bm::mail
