#include "seal/seal.h"

// Placeholder until the user-bound sealer lands: every call reports that no
// protected storage exists, which the store handles by writing plain files.
namespace bm::seal {
namespace {
Result<std::string> check(std::string_view data, std::string_view purpose) {
  if (purpose.empty()) return fail(code::invalid, kNoPurposeText);
  if (data.empty()) return fail(code::invalid, kEmptyInputText);
  return fail(code::unavailable, kUnavailableText);
}
}  // namespace
Result<std::string> Seal(std::string_view data, std::string_view purpose) { return check(data, purpose); }
Result<std::string> Open(std::string_view data, std::string_view purpose) { return check(data, purpose); }
Result<std::string> Bound::Seal(std::string_view data) const { return seal::Seal(data, purpose_); }
Result<std::string> Bound::Open(std::string_view data) const { return seal::Open(data, purpose_); }
}  // namespace bm::seal
