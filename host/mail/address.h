#pragma once
// Addresses in header fields. The strict parser follows the RFC 5322
// address-list grammar (phrases, quoted strings, comments, angle addresses,
// groups, RFC 2047 names) and fails on anything outside it: the account
// check and the composer need a real "no". Reading received mail then falls
// back on a lenient split, because mail programs write names with bare
// commas and lists separated by ";".

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "mail/records.h"

namespace bm::mail {

// Every mailbox of the list, those inside groups included (a group may be
// empty). Code "invalid" with a short reason outside the grammar.
Result<std::vector<Address>> parseAddressList(std::string_view value);

// The value cut at each "," or ";" outside double quotes and angle brackets.
std::vector<std::string> splitAddresses(std::string_view value);

// The lenient reading: "name <email>" pieces, bare pieces with an "@", and
// nothing else.
std::vector<Address> lenientAddresses(std::string_view value);

// Strict first, then lenient; a blank value has no addresses.
std::vector<Address> addressList(std::string_view value);

// The "<id>" runs of a Message-ID, In-Reply-To or References value; a lone
// bare id without spaces or brackets is wrapped.
std::vector<std::string> msgIDs(std::string_view value);

}  // namespace bm::mail
