#pragma once
// How document ids and archives map to file names in the store's folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace bm::store {

inline constexpr size_t kMaxIdBytes = 200;
// File systems hold 255 bytes per name. The longest name a document's own
// files and its removal need is "<base>.deleted-previous.<13-digit ms>.json",
// 36 bytes past the base; two more leave room for stamps to grow. Longer
// bases are refused up front, so no operation can fail half-way on a name.
// Archives with caller-chosen tags are checked where the name is formed.
inline constexpr size_t kMaxNameBytes = 255;
inline constexpr size_t kMaxBaseBytes = kMaxNameBytes - 38;
// What a temporary file adds to the name it replaces: ".<10 digits>.tmp".
inline constexpr size_t kTempSuffixBytes = 15;

// The file base of an id: the id itself when it is a plain lower-case name,
// else "x-" and its bytes in hex.
Result<std::string> fileBase(std::string_view id);

// The id a base stands for, or nullopt when the base is not one the store
// could have written (it must map back to exactly the same base).
std::optional<std::string> idOf(std::string_view base);

struct ArchiveName {
  std::string base;
  std::string tag;
  int64_t stamp = 0;
};

bool validTag(std::string_view tag);
// True for the tags removal uses; those archives are never pruned.
bool isDeletedTag(std::string_view tag);
std::optional<ArchiveName> parseArchive(std::string_view name);
std::string archiveFileName(std::string_view base, std::string_view tag, int64_t stamp);

}  // namespace bm::store
