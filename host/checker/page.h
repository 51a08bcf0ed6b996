#pragma once
// What the checker reads from a home page: a small, forgiving scanner of its
// own rather than an HTML parser, because pages from small-business sites
// are often broken and the facts wanted are few. Everything here is pure and
// runs in time linear in the page, whatever the page holds.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "checker/known_sites.h"  // socialNetwork, part of what a page is read for

namespace bm::checker {

// The longest title and generator kept, in characters.
inline constexpr size_t kTitleChars = 120;
inline constexpr size_t kGeneratorChars = 80;

struct PageFacts {
  std::string title;      // at most kTitleChars characters
  bool description = false;
  bool viewport = false;
  std::string generator;  // at most kGeneratorChars characters
  int copyrightYear = 0;  // 0 when none
  std::vector<std::string> booking;  // sorted, byte order
  std::vector<std::string> social;   // sorted, byte order
};

// The facts of one page; `year` is the current local year (a copyright one
// year ahead still counts).
PageFacts ParsePage(std::string_view body, int year);

// Whether a response is a web page. An empty contentType means the header
// was absent; a header that names a media type decides on its own,
// otherwise the start of the body is sniffed.
bool isHTML(std::string_view contentType, std::string_view body);

// One attribute of a tag. The value points into the text the tag was read
// from and is raw: character references are not decoded.
struct TagAttr {
  std::string name;  // lower-cased
  std::string_view value;
};

struct Tag {
  std::string name;  // lower-cased; empty when no tag name follows the "<"
  bool closing = false;
  std::vector<TagAttr> attrs;  // in page order, duplicates kept
  size_t end = 0;              // just after the ">", or the end of the text

  // The value of the first attribute so named (lower-case name); empty when
  // absent.
  std::string_view attr(std::string_view name) const;
};

// Reads the tag whose "<" is at s[at]. The overload that fills `out` reuses
// its storage, for scanning loops.
Tag readTag(std::string_view s, size_t at);
void readTag(std::string_view s, size_t at, Tag& out);

// Character references: decimal and hexadecimal ones and a few names.
// Anything unknown or malformed stays as written.
std::string decodeEntities(std::string_view s);

// Splits on any Unicode white space and joins with single spaces.
std::string collapseSpace(std::string_view s);

// At most n characters (code points): a longer text keeps n - 1, trimmed,
// and ends with "…".
std::string cutText(std::string_view text, size_t n);

// Drops each tag, from its "<" to the next ">" inclusive (to the end when
// there is no ">"); a "<" that starts no tag stays as text.
std::string stripTags(std::string_view s);

// The first `limit` stylesheets a page links to, as absolute http or https
// URLs resolved against baseUrl.
std::vector<std::string> StylesheetLinks(std::string_view body, std::string_view baseUrl,
                                         size_t limit);

// The text with every invalid UTF-8 sequence replaced by U+FFFD, so that
// pattern matching sees a Latin-1 page's words around its odd bytes.
std::string sanitizeUtf8(std::string_view s);

}  // namespace bm::checker
