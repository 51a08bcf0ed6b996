#pragma once
// Reading a raw message: the header block, then the MIME walk that picks the
// texts to show and lists every other leaf as a part. Outside mail is
// hostile; nothing here fails except a malformed top-level header block,
// and memory stays a small multiple of the message: only the wanted part
// and small inline parts keep their bytes, the rest is decoded, counted and
// dropped.
//
// Where this departs from GMime's own parser, on purpose: a part whose
// header block is malformed ends the walk (GMime guesses on); multiparts
// below depth 20 are leaves (GMime goes to 1,024); an unclosed multipart
// keeps its last part.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "mail/header_block.h"
#include "mail/records.h"

namespace bm::mail {

inline constexpr int kMaxDepth = 20;
inline constexpr int64_t kMaxKeptInline = 1'048'576;
inline constexpr int64_t kMaxEmbedded = 10'485'760;

// A leaf part: its listing and, when kept, its decoded bytes.
struct MimePart {
  AttachmentInfo info;
  std::optional<std::string> data;
};

struct ParsedMessage {
  HeaderBlock header;
  std::string html;
  std::string text;
  std::vector<MimePart> parts;  // in walk order; parts[i].info.index == i
};

inline constexpr int kNoPart = -1;

// Fails ("unreadable") only when the top-level header block is malformed.
// The part at wantedIndex keeps all its bytes.
Result<ParsedMessage> parseMessage(std::string_view raw, int wantedIndex = kNoPart);

}  // namespace bm::mail
