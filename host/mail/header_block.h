#pragma once
// The header block of a message or a MIME part, read strictly: mail with a
// broken top-level header is listed as unreadable rather than guessed at,
// and a broken part header ends the MIME walk there.
//
// Malformed: a line that is neither a continuation nor "name: value"; a
// name that is empty or has a byte outside 33–126; a continuation as the
// first line; a block over 1 MiB. Real headers stay far below that size,
// and GMime needs 10 to 18 bytes of memory per header byte, so a header
// bomb must be refused before anything parses it. The end of the input
// before an empty line ends the block without error.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace bm::mail {

inline constexpr size_t kMaxHeaderBlock = 1'048'576;

struct HeaderField {
  std::string name;   // as written
  std::string value;  // unfolded (line breaks removed), surrounding space trimmed
};

struct HeaderBlock {
  std::vector<HeaderField> fields;

  // The first field of that name (compared without case), or nullptr.
  const std::string* find(std::string_view name) const;
  // Its value, or "" when absent.
  std::string_view get(std::string_view name) const;
};

struct HeaderRead {
  HeaderBlock header;
  size_t bodyStart = 0;  // offset of the body: after the empty line, or the end
};

// Code "unreadable" with a short diagnosis when the block is malformed.
Result<HeaderRead> readHeaderBlock(std::string_view raw);

// The header block alone (of a header-only download).
Result<HeaderBlock> parseHeaderBlock(std::string_view raw);

}  // namespace bm::mail
