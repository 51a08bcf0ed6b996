#pragma once
// The local cache of one folder role: the headers of the listed window in
// index.json and the opened bodies in <uid>.json, so that a listing fetches
// only what is new and a listed message opens without the network. It
// follows the server's UIDVALIDITY and is thrown away when that changes.
// Only touched under the engine lock.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/atomic_file.h"
#include "base/error.h"
#include "base/json.h"
#include "mail/records.h"

namespace bm::mail {

std::optional<Header> headerFromJson(const Json& j);
std::optional<Body> bodyFromJson(const Json& j);

class FolderCache {
 public:
  // The role's cache under <mailDir>/cache/<key>/<role>; for a string that
  // is not a role, an empty cache that is never saved.
  static FolderCache load(const std::string& mailDir, const std::string& key, std::string_view role,
                          FileFaults* faults = nullptr);

  std::string mailbox;
  uint32_t uidValidity = 0;
  int64_t synced = 0;
  std::map<uint32_t, Header> messages;

  // Removes the folder with everything in it and starts empty for this
  // mailbox and UIDVALIDITY.
  void reset(const std::string& box, uint32_t validity);
  Status save() const;
  // Forgets the header and removes its body file.
  void drop(uint32_t uid);
  std::string bodyPath(uint32_t uid) const;
  // nullopt when there is no body file or it does not read back.
  std::optional<Body> loadBody(uint32_t uid) const;
  Status saveBody(const Body& b) const;
  const std::string& dir() const { return dir_; }

  std::string indexJson() const;

 private:
  std::string dir_;
  FileFaults* faults_ = nullptr;
};

}  // namespace bm::mail
