#pragma once
// Whole-file atomic replacement: a new temporary file in the target's folder
// (created O_EXCL, 0600 by default), written, fsynced, closed, renamed over
// the target, then the folder fsynced so the rename survives a power cut.
// Readers see the old file or the new one, never a mix.

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "base/fs.h"
#include "base/random.h"

namespace bm {

enum class FileStep { Create, Write, Flush, Close, BeforeRename, Rename, Read };

// Test seam: consulted before each step; a non-zero errno makes that step
// fail as if the system had returned it.
class FileFaults {
 public:
  virtual ~FileFaults() = default;
  virtual int inject(FileStep step, std::string_view path) = 0;
};

// The errno a FileFaults wants for this step, 0 without one or without a seam.
inline int injectedFault(FileFaults* faults, FileStep step, std::string_view path) {
  return faults ? faults->inject(step, path) : 0;
}

// Writes all of data to fd, retrying short writes and EINTR; 0 or the errno.
int writeAll(int fd, std::string_view data);

struct AtomicWriteOptions {
  // The folder the target's path is relative to: a caller that opened its
  // folder by descriptor writes there and nowhere a link could lead.
  int dirFd = AT_FDCWD;
  mode_t mode = 0600;
  // false: no fsync of the file or its folder. For files that can be made
  // again (caches): readers still see the old file or the new one, but a
  // power cut may leave neither, and the write costs microseconds instead
  // of milliseconds.
  bool durable = true;
  // Runs after the temporary file is complete and before the rename.
  std::function<Status()> beforeRename;
  // When set, the new file carries this modification time (ns since 1970).
  std::optional<int64_t> mtimeNs;
  // Rename attempts and the back-off: before attempt n (from 0) wait n*backoff.
  int renameAttempts = 1;
  int64_t renameBackoffMs = 0;
  Clock* clock = nullptr;          // for the back-off; system clock if null
  RandomSource* random = nullptr;  // temp names; system source if null
  FileFaults* faults = nullptr;
};

struct AtomicWriteFailure {
  FileStep step;
  Error error;  // the before-rename step's own error, or an OS error (sysErrno set)
};

std::expected<void, AtomicWriteFailure> writeFileAtomic(const std::string& target,
                                                        std::span<const std::string_view> pieces,
                                                        const AtomicWriteOptions& opts = {});

// rename(2) with the retry policy above; ENOENT ends the attempts at once.
// Returns 0 or the last errno.
int renameWithRetry(const std::string& from, const std::string& to, int attempts, int64_t backoffMs,
                    Clock& clock, FileFaults* faults = nullptr);
int renameAtWithRetry(int fromDir, const std::string& from, int toDir, const std::string& to, int attempts,
                      int64_t backoffMs, Clock& clock, FileFaults* faults = nullptr);

// The same without replacing an existing target (EEXIST if one is there).
int renameNoReplaceWithRetry(const std::string& from, const std::string& to, int attempts,
                             int64_t backoffMs, Clock& clock, FileFaults* faults = nullptr);
int renameNoReplaceAtWithRetry(int fromDir, const std::string& from, int toDir, const std::string& to,
                               int attempts, int64_t backoffMs, Clock& clock, FileFaults* faults = nullptr);

struct ReadFailure {
  enum Kind { Os, TooLarge, Grew } kind = Os;
  int err = 0;        // for Os
  int64_t size = 0;   // for TooLarge: the size the file reported
};

// Reads a regular file whole, refusing one larger than maxBytes. Does not
// follow a link and never blocks on a FIFO. `info`, when given, receives the
// file's size and times as seen on the open descriptor.
std::expected<std::string, ReadFailure> readFileCapped(const std::string& path, size_t maxBytes,
                                                       FileFaults* faults = nullptr,
                                                       FileInfo* info = nullptr);
std::expected<std::string, ReadFailure> readFileCappedAt(int dirFd, const std::string& path, size_t maxBytes,
                                                         FileFaults* faults = nullptr,
                                                         FileInfo* info = nullptr);

}  // namespace bm
