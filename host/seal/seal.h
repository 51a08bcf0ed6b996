#pragma once
// Sealing for the current user: a blob sealed here opens only for the same
// user on the same computer, and only under the purpose it was sealed with.

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace bm::platform {
class UserSealer;
}

namespace bm::seal {

// Fixed forever: a blob opens only with the purpose it was sealed under.
inline constexpr std::string_view kWorkspacePurpose = "brindlemoor-workspace-v1";
inline constexpr std::string_view kAuthenticatorPurpose = "brindlemoor-totp-v1";
// The mail password: its own purpose, so a workspace key can never open it.
inline constexpr std::string_view kMailPurpose = "brindlemoor-mail-secret-v1";

// Texts of the errors. Callers compare codes (code::locked,
// code::unavailable), never these texts.
inline constexpr std::string_view kLockedText =
    "this was encrypted for another user or computer, or it was damaged";
inline constexpr std::string_view kUnavailableText = "this computer has no protected storage";
inline constexpr std::string_view kNoPurposeText = "a seal purpose is required";
inline constexpr std::string_view kEmptyInputText = "nothing to seal or open";

Result<std::string> Seal(std::string_view data, std::string_view purpose);
Result<std::string> Open(std::string_view data, std::string_view purpose);

// The same through a given platform sealer instead of the current user's
// (tests point these at their own key folder, user or machine).
Result<std::string> Seal(std::string_view data, std::string_view purpose, const platform::UserSealer& sealer);
Result<std::string> Open(std::string_view data, std::string_view purpose, const platform::UserSealer& sealer);

// What the workspace store seals its files with.
class Sealer {
 public:
  virtual ~Sealer() = default;
  virtual Result<std::string> Seal(std::string_view data) const = 0;
  virtual Result<std::string> Open(std::string_view data) const = 0;
};

// A purpose bound to the free functions above.
class Bound final : public Sealer {
 public:
  explicit Bound(std::string purpose) : purpose_(std::move(purpose)) {}
  // Seals through `sealer` rather than the current user's.
  Bound(std::string purpose, std::shared_ptr<const platform::UserSealer> sealer)
      : purpose_(std::move(purpose)), sealer_(std::move(sealer)) {}
  Result<std::string> Seal(std::string_view data) const override;
  Result<std::string> Open(std::string_view data) const override;
  const std::string& purpose() const { return purpose_; }

 private:
  std::string purpose_;
  std::shared_ptr<const platform::UserSealer> sealer_;  // null: the current user's
};

}  // namespace bm::seal
