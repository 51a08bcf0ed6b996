/*
 * Wraps the platform user sealer with argument checks and a fixed error shape. An empty purpose,
 * then empty data, is refused as invalid before the sealer is touched. An unavailable platform
 * becomes one unavailable error. Any other seal failure becomes an io error, and any other open
 * failure becomes a two-level locked error. The overloads without a sealer, and a Bound built
 * without one, use UserSealer::current().
 */
#include "seal/seal.h"

#include "platform/user_sealer.h"

namespace bm::seal {
namespace {

// Purpose is tested before data, so a call with both empty reports the missing purpose.
Status check(std::string_view data, std::string_view purpose) {
  if (purpose.empty()) return fail(code::invalid, kNoPurposeText);
  if (data.empty()) return fail(code::invalid, kEmptyInputText);
  return {};
}

Error unavailable(Error cause) {
  Error e(code::unavailable, kUnavailableText);
  e.wrap(std::move(cause));
  return e;
}

}  // namespace

Result<std::string> Seal(std::string_view data, std::string_view purpose, const platform::UserSealer& sealer) {
  if (auto r = check(data, purpose); !r) return std::unexpected(std::move(r.error()));
  auto sealed = sealer.Seal(data, purpose);
  if (sealed) return sealed;
  Error& sys = sealed.error();
  if (sys.is(code::unavailable)) return fail(unavailable(std::move(sys)));
  // The platform's reason is appended to the fixed prefix and also kept as the wrapped cause.
  Error e(code::io, "can't encrypt for this user: " + sys.message);
  e.wrap(std::move(sys));
  return fail(std::move(e));
}

Result<std::string> Open(std::string_view data, std::string_view purpose, const platform::UserSealer& sealer) {
  if (auto r = check(data, purpose); !r) return std::unexpected(std::move(r.error()));
  auto opened = sealer.Open(data, purpose);
  if (opened) return opened;
  Error& sys = opened.error();
  if (sys.is(code::unavailable)) return fail(unavailable(std::move(sys)));
  // Every other failure reads the same to the caller: another user, another
  // computer, another purpose and damage are not told apart.
  Error lockedError(code::locked, kLockedText);
  // The outer message is kLockedText plus the system reason in brackets, e.g. "… or it was damaged
  // (not a sealed blob)". The inner error keeps the bare kLockedText and wraps the system error.
  std::string message = std::string(kLockedText) + " (" + sys.message + ")";
  lockedError.wrap(std::move(sys));
  Error e(code::locked, message);
  e.wrap(std::move(lockedError));
  return fail(std::move(e));
}

Result<std::string> Seal(std::string_view data, std::string_view purpose) {
  return Seal(data, purpose, platform::UserSealer::current());
}

Result<std::string> Open(std::string_view data, std::string_view purpose) {
  return Open(data, purpose, platform::UserSealer::current());
}

// A Bound built without a sealer falls back to the current user's sealer on each call.
Result<std::string> Bound::Seal(std::string_view data) const {
  return seal::Seal(data, purpose_, sealer_ ? *sealer_ : platform::UserSealer::current());
}

Result<std::string> Bound::Open(std::string_view data) const {
  return seal::Open(data, purpose_, sealer_ ? *sealer_ : platform::UserSealer::current());
}

}  // namespace bm::seal
