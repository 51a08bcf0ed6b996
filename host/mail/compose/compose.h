#pragma once
// An outgoing message written byte for byte: the same record, clock, zone
// and random bytes always give the same message, so tests pin its layout.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/random.h"
#include "mail/compose/local_time.h"
#include "mail/compose/mime_write.h"
#include "mail/compose/outgoing.h"

namespace bm::mail {

// The account the message is sent from.
struct Sender {
  std::string email;
  std::string name;
};

// Emails trimmed, blank ones skipped; every other must be exactly one
// RFC 5322 address of at most 254 octets, else `invalid_address` with the
// trimmed email. Names cleaned for a header.
Result<std::vector<Address>> cleanAddresses(const std::vector<Address>& list);

// The emails of the three lists in order, the first spelling of each kept
// when they are compared in lower case.
std::vector<std::string> recipientsOf(const std::vector<Address>& to, const std::vector<Address>& cc,
                                      const std::vector<Address>& bcc);

// "<" base-36 ms "." randomToken(10) "@" domain ">"; the domain is the
// account's, or kFallbackDomain when the address has none usable in an id.
Result<std::string> newMessageID(std::string_view email, int64_t nowMs, RandomSource& random);

// Cleaned, stripped of their angle brackets and wrapped again; an id that
// is empty, holds white space or brackets inside, or is too long to fit a
// header line is dropped.
std::vector<std::string> normalizeIDs(const std::vector<std::string>& list);

// "Name" <email>, =?utf-8?…?= <email> or <email>, joined by ", ".
Pieces addressHeader(const std::vector<Address>& list);

// The media type of an attachment: lower case without parameters, or
// application/octet-stream for anything that is not a single-part type.
std::string attachmentType(std::string_view type);

// Errors: invalid_email (an account address over 254 octets),
// invalid_address, no_recipients, bad_attachment; and the random source's
// own.
Result<Composed> compose(int64_t nowMs, const Sender& sender, const Outgoing& outgoing, RandomSource& random,
                         const LocalZone& zone);

}  // namespace bm::mail
