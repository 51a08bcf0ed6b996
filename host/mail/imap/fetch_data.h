#pragma once
// One message of a FETCH answer, read from its item list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "mail/imap/response.h"

namespace bm::mail::imap {

struct FetchedMessage {
  uint32_t seq = 0;
  std::optional<uint32_t> uid;  // absent in answers the server sends on its own
  std::optional<std::vector<std::string>> flags;
  std::optional<uint64_t> size;          // RFC822.SIZE
  std::optional<int64_t> internalDate;   // ms since epoch; absent when missing or unreadable
  std::optional<bool> hasAttachments;    // from BODYSTRUCTURE
  std::optional<std::string> body;       // BODY[]
  std::optional<std::string> header;     // BODY[HEADER]
};

// `data` is what follows "* n FETCH"; the message bytes are moved out of
// it. UID, FLAGS and RFC822.SIZE of the wrong shape are protocol errors;
// unknown items are skipped.
Result<FetchedMessage> readFetch(uint32_t seq, std::vector<Value>& data);

}  // namespace bm::mail::imap
