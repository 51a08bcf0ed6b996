#pragma once
// The page folder's manifest: which files the writer made, with the size and
// modification time each had when it was written.

#include <sys/stat.h>

#include <cstdint>

#include "base/atomic_file.h"
#include "base/error.h"
#include "base/random.h"
#include "htmlfile/writer.h"

namespace bm::htmlfile {

// The records in the folder opened as dirFd; none when there is no manifest
// yet. A manifest that is not a plain file, is too large or is not a JSON
// object of records fails with kInvalidManifest.
Result<Records> loadManifest(int dirFd, FileFaults* faults);

// Replaces the manifest atomically through a new temporary file that never
// outlives the call.
Status saveManifest(int dirFd, const Records& records, RandomSource& random, FileFaults* faults);

// A file's modification time in ns, saturated rather than overflowing for
// times far from now.
int64_t mtimeNsOf(const struct stat& st);

// Whether `name` in the folder is still exactly the page its record describes.
bool matchesRecord(int dirFd, const std::string& name, const Record& rec);

// Lower-case hex of the bytes.
std::string hexOf(std::span<const uint8_t> bytes);

}  // namespace bm::htmlfile
