#pragma once
// The message of the send figure: a realistic outreach mail (HTML with
// inline styles, a tracked link and the unsubscribe footer, its own plain
// text, a non-ASCII subject and List-Unsubscribe), about 3.5 KB composed.

#include <string>
#include <string_view>
#include <vector>

#include "mail/compose/outgoing.h"

namespace bm::bench {

// Message n of a figure, to its own recipient (one a message) at a ".net"
// shop, so that no guard refuses it.
mail::Outgoing outreach(int n, const std::string& account);

// The n of each outreach(n, …) recipient address in `text`, in order.
std::vector<int> outreachNumbers(std::string_view text);

}  // namespace bm::bench
