/*
 * Checks a message against the outreach rules before it is sent. checkOutgoing returns the first
 * rule that fails, and isReservedAddress matches each recipient's domain against the names
 * reserved for examples.
 */
#include "mail/compose/guards.h"

#include "mail/engine/errors.h"
#include "mail/text.h"

namespace bm::mail {

Status checkOutgoing(const std::vector<std::string>& recipients, const Outgoing& outgoing) {
  if (recipients.size() > static_cast<size_t>(kMaxRecipientsPerMessage))
    return fail(userError(err::tooManyRecipients, {std::to_string(kMaxRecipientsPerMessage)}));
  for (const auto& r : recipients)
    if (isReservedAddress(r)) return fail(userError(err::demoAddress, {r}));
  // A plain substring search, so the marker must appear byte for byte; other quotes or letter case
  // fail.
  if (outgoing.html.find(kFooterMarker) == std::string::npos) return fail(userError(err::missingFooter));
  return {};
}

bool isReservedAddress(std::string_view address) {
  static constexpr std::string_view kReserved[] = {"example.com", "example.net", "example.org", "example",
                                                   "test",        "invalid",     "localhost"};
  size_t at = address.rfind('@');
  if (at == std::string_view::npos) return false;
  std::string domain = asciiLower(trimSpace(address.substr(at + 1)));
  if (domain.ends_with('.')) domain.pop_back();
  for (std::string_view r : kReserved) {
    if (domain == r) return true;
    // A suffix counts only after a dot: shop.example.com matches, myexample.com does not.
    if (domain.size() > r.size() && domain.ends_with(r) && domain[domain.size() - r.size() - 1] == '.') return true;
  }
  return false;
}

}  // namespace bm::mail
