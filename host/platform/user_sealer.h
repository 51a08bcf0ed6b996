#pragma once
// Linux stand-in for per-user data protection. A blob sealed here opens only
// with the same user's master key, the same uid, the same machine id and the
// same entropy bytes; everything else (including damage) fails one way.
//
// The master key is 32 random bytes in <data home>/brindlemoor/seal/master.key,
// created on first seal and never replaced afterwards: a new key would lock
// every blob sealed with the old one. Unlike the Windows facility the key sits
// in the clear under the user's home folder, readable by root and by backups.
//
// Blob layout (the header is authenticated as AES-GCM additional data):
//   "BMSL" | version (1) | description length (1) | "Brindlemoor" |
//   uid (4, big endian) | salt (16) | nonce (12) | ciphertext | tag (16)
// The AES-256 key is HKDF-SHA256(master key, salt,
//   info = len32(entropy) entropy | uid | len32(machine id) machine id).

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace bm::platform {

struct UserSealerConfig {
  // The folder that holds master.key; created 0700 on first seal.
  std::string keyDir;
  // The machine binding. When machineId is unset the first readable file of
  // machineIdPaths is used (surrounding whitespace dropped).
  std::optional<std::string> machineId;
  std::vector<std::string> machineIdPaths = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
  // The user the blobs are bound to. The key file itself must always belong
  // to the effective user, whatever this says.
  uid_t uid;

  UserSealerConfig();
};

class UserSealer {
 public:
  // Errors of Seal and Open carry one of these codes; the message is the
  // system's reason, free of key material and of the data.
  //   code::unavailable  no key folder or machine id can be determined
  //   code::locked       Open only: the blob doesn't open here, whatever the cause
  //   code::io           Seal only: the key couldn't be made, read or used
  static constexpr size_t kHeaderBytes = 4 + 1 + 1 + 11 + 4 + 16 + 12;
  static constexpr size_t kTagBytes = 16;
  static constexpr size_t kOverhead = kHeaderBytes + kTagBytes;
  static constexpr size_t kMaxEntropyBytes = 16384;

  explicit UserSealer(UserSealerConfig config);

  // The current user's sealer: XDG_DATA_HOME when it is absolute, else
  // HOME/.local/share. With neither, every call reports unavailable rather
  // than guessing a place for the key.
  using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
  static UserSealer fromEnvironment(const EnvLookup& env);
  static UserSealer fromEnvironment();

  // The process-wide sealer for the current user, built from the
  // environment on first use.
  static const UserSealer& current();

  Result<std::string> Seal(std::string_view data, std::string_view entropy) const;
  Result<std::string> Open(std::string_view blob, std::string_view entropy) const;

  // Empty when unavailable.
  std::string keyPath() const;

 private:
  struct Unavailable {};
  UserSealer(Unavailable, std::string reason);

  UserSealerConfig config_;
  std::string machineId_;
  std::optional<std::string> unavailable_;  // why, when the layer can't work
};

}  // namespace bm::platform
