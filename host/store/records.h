#pragma once
// What the store hands back to the interface, with their JSON forms.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace bm::store {

inline constexpr int64_t kMaxBytes = 67'108'864;  // a document's plain text

struct Entry {
  std::string id;
  int64_t bytes = 0;    // size of the file on disk
  int64_t savedAt = 0;  // its modification time, ms
};

struct CloseNote {
  int64_t at = 0;
  std::string error;  // at most 40 bytes
};

struct Info {
  std::string dir;
  int64_t maxBytes = kMaxBytes;
  std::vector<Entry> entries;
  bool encrypted = false;
  std::optional<CloseNote> unsavedAtClose;
};

struct ReadResult {
  bool found = false;
  std::string data;
  bool recovered = false;  // the text came from the backup
  int64_t bytes = 0;
  int64_t savedAt = 0;
};

struct WriteResult {
  int64_t bytes = 0;
  int64_t savedAt = 0;
};

struct Archive {
  std::string name;
  std::string id;
  std::string tag;
  int64_t bytes = 0;
  int64_t savedAt = 0;
};

struct Removed {
  std::string id;
  bool found = false;
  std::vector<Archive> moved;
  std::string archiveDir;
};

OrderedJson toJson(const Entry& e);
OrderedJson toJson(const CloseNote& n);
OrderedJson toJson(const Info& i);
OrderedJson toJson(const ReadResult& r);
OrderedJson toJson(const WriteResult& w);
OrderedJson toJson(const Archive& a);
OrderedJson toJson(const std::vector<Archive>& list);
OrderedJson toJson(const Removed& r);

}  // namespace bm::store
