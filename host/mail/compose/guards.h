#pragma once
// The outreach rules every message passes before it is sent: they protect
// the user's sending reputation and keep outreach within anti-spam law.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "mail/compose/outgoing.h"

namespace bm::mail {

// In this order: more than 50 recipients gives too_many_recipients; the
// first reserved recipient gives demo_address; HTML (as the caller gave
// it) without the footer marker gives missing_footer.
Status checkOutgoing(const std::vector<std::string>& recipients, const Outgoing& outgoing);

// The domain after the last "@" (trimmed, lower case, one trailing dot
// dropped) is one of the names reserved for examples and tests, or below
// one: example.com, example.net, example.org, example, test, invalid,
// localhost.
bool isReservedAddress(std::string_view address);

}  // namespace bm::mail
