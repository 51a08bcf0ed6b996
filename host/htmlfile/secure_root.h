#pragma once
// Opening the page folder chain by descriptor, refusing anything another user
// could have placed or redirected.

#include <string>

#include "base/atomic_file.h"
#include "base/error.h"
#include "base/fs.h"

namespace bm::htmlfile {

// The texts of the folder and manifest checks, wrapped inside write_failed.
inline constexpr std::string_view kUnsafeDir = "unsafe page directory";
inline constexpr std::string_view kDirChanged = "page directory changed";
inline constexpr std::string_view kNotPrivate = "page directory is not private";
inline constexpr std::string_view kInvalidManifest = "invalid page manifest";

// Opens `dir` (absolute, clean, at least two levels below a root) for use
// by descriptor. The folder's last two levels are created owner-only when
// missing; existing ones must be real folders owned by this user with mode
// 0700 and no access-control entries beyond the mode. The temporary folder
// above them is trusted as the system gave it.
Result<Fd> secureRoot(const std::string& dir, FileFaults* faults);

}  // namespace bm::htmlfile
