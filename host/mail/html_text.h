#pragma once
// Plain text from sender HTML: the text alternative of outgoing mail and the
// preview of HTML-only messages. Pure functions; they never fail, and their
// time is linear in the input whatever it holds (100,000 nested links
// included).

#include <string>
#include <string_view>

namespace bm::mail {

// Readable text: blocks separated by blank lines, list items as "• " lines,
// cells separated by spaces, a link's address in brackets after its text
// when the two differ, hidden elements dropped.
std::string htmlToText(std::string_view html);

// The one-line list preview of at most 160 characters plus "…": the plain
// text when there is any, else the HTML's text, without quoted lines.
std::string snippetOf(std::string_view text, std::string_view html);

}  // namespace bm::mail
