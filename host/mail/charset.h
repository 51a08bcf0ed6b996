#pragma once
// Character sets and RFC 2047 words, over GMime's charset names and iconv.

#include <optional>
#include <string>
#include <string_view>

namespace bm::mail {

// Initialises GMime once per process; every entry point that uses it calls
// this first.
void ensureGmime();

// Whether the charset name (any IANA or Windows spelling, "*lang" suffix
// allowed) can be converted to UTF-8 here.
bool charsetKnown(std::string_view charset);

// The bytes converted from the charset to UTF-8; a byte sequence the
// charset does not define becomes U+FFFD. nullopt when the charset is not
// known.
std::optional<std::string> toUtf8(std::string_view bytes, std::string_view charset);

// Windows-1252 as browsers read it; never fails.
std::string windows1252ToUtf8(std::string_view bytes);

// RFC 2047 words decoded; adjacent words lose the white space between them.
// A word in a charset that cannot be converted is kept as written (GMime
// would drop its bytes), and bytes a charset does not define become U+FFFD
// (GMime writes "?"). Raw 8-bit text that is not UTF-8 is read as
// Windows-1252. Our own scanner rather than GMime's decoder: GMime rescans
// to the end of the text for every "=?" that never closes, which makes a
// hostile Subject cost the square of its length. Always valid UTF-8.
std::string decodeWords(std::string_view text);

}  // namespace bm::mail
