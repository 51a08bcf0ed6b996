#pragma once
// The mail folder's files: folders 0700, files 0600, every write atomic.
// The account files are written durably; the cache (and the day's send
// count) can be made again, so they skip the fsyncs that would cost more
// than the listing itself.

#include <string>
#include <string_view>

#include "base/atomic_file.h"
#include "base/error.h"

namespace bm::mail {

enum class Durability { Durable, Disposable };

// Creates the file's folders (0700) and replaces the file atomically (0600).
Status writeMailFile(const std::string& path, std::string_view bytes, Durability d, FileFaults* faults = nullptr);

// The whole file, at most maxBytes; code "not_found" when it does not exist.
Result<std::string> readMailFile(const std::string& path, size_t maxBytes);
inline constexpr std::string_view kNotFound = "not_found";

// Removes a file; "does not exist" counts as success.
Status removeMailFile(const std::string& path);
// Removes a folder and everything in it; "does not exist" counts as success.
Status removeMailTree(const std::string& path);

}  // namespace bm::mail
