#pragma once
// The displayable body of a parsed message: its HTML with inline images
// embedded as data URLs, its text, and what is left to list as attachments.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mail/reader.h"
#include "mail/records.h"

namespace bm::mail {

struct Embedded {
  std::string html;
  std::set<int> parts;  // indexes of the parts embedded at least once
};

// Each "cid:" reference (case-insensitive, at the start of a word) to a
// part whose bytes were kept is replaced by a data URL, while the bytes
// embedded so far stay within 10 MiB; a reference that cannot be embedded
// stays as written.
Embedded embedInline(std::string_view html, const std::vector<MimePart>& parts);

// Embedded parts disappear from the list; an inline image that could not
// be embedded is offered as an ordinary attachment.
Body body(const ParsedMessage& parsed, std::string_view role, uint32_t uid);

}  // namespace bm::mail
