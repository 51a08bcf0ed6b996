#pragma once
// Writing MIME: header fields folded where the grammar allows a break,
// RFC 2047 encoded words, media-type parameters (RFC 2231 where needed),
// quoted-printable and Base64 bodies. Every output line ends in CRLF and no
// line exceeds 998 octets, the limit servers enforce.

#include <string>
#include <string_view>
#include <vector>

namespace bm::mail {

// Header lines are folded to stay within this many characters wherever the
// value has a place to break.
inline constexpr size_t kFoldWidth = 78;
// A run that cannot be broken and is longer than this is written another
// way (encoded words, continuations) or left out, so that no line can reach
// 998 octets.
inline constexpr size_t kLongestRun = 900;

// One unbreakable run of a header value. Between two pieces the writer puts
// `before` (when set) and then a space, or a line break and a space when the
// line is full. A group (an address with its name's words, one parameter)
// moves to a new line whole when it fits there.
struct Piece {
  std::string text;
  char before = 0;
  bool startsGroup = true;
};
using Pieces = std::vector<Piece>;

// "Name: value" CRLF, folded.
void writeField(std::string& out, std::string_view name, const Pieces& value);
void writeField(std::string& out, std::string_view name, std::string_view value);

// Unstructured text cut at its spaces (every space kept), one group a word.
Pieces wordsOf(std::string_view text);

// Printable ASCII: bytes 0x20 to 0x7E.
bool isPrintableAscii(std::string_view s);
// An RFC 2045 token: printable ASCII without space or ()<>@,;:\"/[]?=.
bool isToken(std::string_view s);
// In double quotes, with '"' and '\' escaped.
std::string quoteString(std::string_view s);

// The text as RFC 2047 encoded words in UTF-8, each at most 75 characters,
// cut only between characters. Q encoding keeps letters, digits and !*+-/
// (what a word inside a display name may carry) and writes a space as "_".
std::vector<std::string> qWords(std::string_view utf8);
std::vector<std::string> bWords(std::string_view utf8);

struct Param {
  std::string name;
  std::string value;
  // Written as RFC 2047 words in a quoted string instead of RFC 2231 (the
  // "name" of a Content-Type, which older readers only know this way).
  bool asEncodedWords = false;
};

// "type; a=1; b="x y"" with the parameters in alphabetical order: a token
// as it is, other ASCII quoted, other text in the RFC 2231 extended form
// split into numbered continuations when it would not fit a line.
Pieces mediaValue(std::string_view head, std::vector<Param> params);

// Quoted-printable with CRLF line breaks: "=", controls and bytes from 0x80
// as =XX, a space or tab at the end of a line encoded, lines of at most 76
// characters with soft breaks. The text's own line breaks (CRLF or LF)
// become CRLF.
std::string quotedPrintable(std::string_view text);

// Standard Base64 in lines of 76 characters joined by CRLF.
std::string base64Lines(std::string_view bytes);

}  // namespace bm::mail
