#pragma once
// Small text helpers shared by the mail reader, the list and the composer.
// All of them take UTF-8 and never fail: text that is not UTF-8 passes
// through byte by byte (a stray byte is never treated as white space).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bm::mail {

// Byte length of the Unicode white-space character starting at s[i]
// (ASCII white space, U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000), or 0 when s[i] starts anything else.
size_t spaceAt(std::string_view s, size_t i);

// Without leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view s);

// Split on any white space and re-join with single spaces.
std::string oneLine(std::string_view text);

// NUL, CR and LF become spaces, then surrounding white space goes: what is
// left can be placed in a header line without starting a new one.
std::string cleanHeaderText(std::string_view text);

// Every run of tab, LF, FF, CR, space and no-break space becomes one space.
std::string collapseSpace(std::string_view text);

// At most n characters: longer text is cut at the last space among the 30
// characters up to position n (else hard at n), trimmed, and gets "…".
std::string truncateRunes(std::string_view text, size_t n);

// Appends code point cp (at most U+10FFFF) as UTF-8.
void appendUtf8(std::string& out, uint32_t cp);

// The code point Windows-1252 gives byte b, as browsers decode it: the five
// bytes it leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their value.
uint32_t windows1252(uint8_t b);

// ASCII-only lower case: header names, media types and ids are ASCII, and
// a byte of another script must never change.
std::string asciiLower(std::string_view s);
bool equalsNoCase(std::string_view a, std::string_view b);

}  // namespace bm::mail
