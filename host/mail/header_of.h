#pragma once
// The list fields of a message, read from its header block.

#include <cstdint>

#include "mail/header_block.h"
#include "mail/records.h"

namespace bm::mail {

// Ids, addresses, the decoded one-line subject and the date (the Date
// header when it reads as an RFC 5322 date, else fallbackMs, the server's
// arrival time). uid, folder, flags, snippet, size and hasAttachments are
// left for the caller.
Header headerOf(const HeaderBlock& h, int64_t fallbackMs);

// Milliseconds since 1970 UTC of an RFC 5322 date; 0 when it does not read.
int64_t parseDate(std::string_view value);

}  // namespace bm::mail
