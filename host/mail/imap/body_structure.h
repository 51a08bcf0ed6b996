#pragma once
// Whether a message has attachments, told from the server's BODYSTRUCTURE
// alone, so large messages are listed without downloading them.

#include "mail/imap/response.h"

namespace bm::mail::imap {

// A multipart part has attachments when any child has. A single part has
// one when its disposition is "attachment" or it is a message/rfc822;
// otherwise when it carries a file name, unless it is an inline image.
// A structure of an unexpected shape only loses what cannot be read: it
// never counts as an attachment by itself.
bool hasAttachments(const Value& structure);

}  // namespace bm::mail::imap
