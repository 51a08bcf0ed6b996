/*
 * File primitives for the host: writing a file in full through a temporary sibling and a rename,
 * renames that retry transient failures, and reading a regular file up to a size cap.
 * writeFileAtomic runs its steps in a fixed order: create, write, optional timestamp, optional
 * flush, close, optional hook, rename. Each step can fail through an injected fault or a system
 * error, and any failure removes the temporary file and reports the step. Randomness, time and
 * faults come from the options, so tests can control names, backoff and failures.
 */
#include "base/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fs.h"

namespace bm {
namespace {


// Pairs the failing step with its errno so the caller sees where the write stopped.
std::unexpected<AtomicWriteFailure> stepFailed(FileStep step, int err) {
  return std::unexpected(AtomicWriteFailure{step, sysError(err)});
}


// The descriptor of a new temporary file beside target, or the errno.
std::expected<int, int> createTemp(int dirFd, const std::string& target, mode_t mode, RandomSource& rnd,
                                   std::string& tmpPath) {
  int last = EEXIST;
  // Only a name collision is retried, trying up to 16 names; any other errno ends the loop and is
  // returned.
  for (int attempt = 0; attempt < 16 && last == EEXIST; ++attempt) {
    auto r = rnd.next64();
    // A random-source failure without an errno is reported as EIO, so the caller always gets a
    // nonzero code.
    if (!r) return std::unexpected(r.error().sysErrno ? r.error().sysErrno : EIO);
    // The number is cut to at most ten digits; for example, 12345678901 gives 2345678901. The name
    // sits beside the target, in the same directory.
    tmpPath = target + "." + std::to_string(*r % 10'000'000'000ULL) + ".tmp";
    // O_EXCL with O_NOFOLLOW makes the open fail on any existing name, link or not, so a returned
    // descriptor is always for a new file.
    int fd = ::openat(dirFd, tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) {
      // An umask may have narrowed the mode; owner-only files must stay
      // exactly as asked, and wider ones as the caller chose.
      fchmod(fd, mode);
      return fd;
    }
    last = errno;
  }
  return std::unexpected(last);
}

}  // namespace

// Returns 0 or the errno. A write may take only part of the data, so the loop continues from where
// it stopped, retries EINTR, and treats a zero-byte write as EIO rather than spinning.
int writeAll(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

std::expected<void, AtomicWriteFailure> writeFileAtomic(const std::string& target,
                                                        std::span<const std::string_view> pieces,
                                                        const AtomicWriteOptions& opts) {
  // Without injected sources, the process-wide random source and clock are used.
  RandomSource& rnd = opts.random ? *opts.random : SystemRandom::instance();
  Clock& clock = opts.clock ? *opts.clock : SystemClock::instance();
  std::string tmp;
  if (int e = injectedFault(opts.faults, FileStep::Create, target)) return stepFailed(FileStep::Create, e);
  auto created = createTemp(opts.dirFd, target, opts.mode, rnd, tmp);
  if (!created) return stepFailed(FileStep::Create, created.error());
  int fd = *created;

  // Closes the descriptor if it is still open and removes the temporary name, so a failed write
  // never touches the target.
  auto abandon = [&](FileStep step, int err, bool open) {
    if (open) ::close(fd);
    ::unlinkat(opts.dirFd, tmp.c_str(), 0);
    return stepFailed(step, err);
  };

  for (auto piece : pieces) {
    int e = injectedFault(opts.faults, FileStep::Write, target);
    if (!e) e = writeAll(fd, piece);
    if (e) return abandon(FileStep::Write, e, true);
  }
  if (opts.mtimeNs) {
    // The first timespec leaves the access time unchanged. The nanosecond mtime is split into
    // seconds and nanoseconds, so 1'500'000'000 becomes 1 s and 500'000'000 ns.
    timespec ts[2] = {{0, UTIME_OMIT}, {*opts.mtimeNs / 1'000'000'000, *opts.mtimeNs % 1'000'000'000}};
    if (futimens(fd, ts) != 0) return abandon(FileStep::Write, errno, true);
  }
  if (opts.durable) {
    int e = injectedFault(opts.faults, FileStep::Flush, target);
    if (!e && ::fsync(fd) != 0) e = errno;
    if (e) return abandon(FileStep::Flush, e, true);
  }
  {
    int e = injectedFault(opts.faults, FileStep::Close, target);
    if (e) {
      ::close(fd);
      return abandon(FileStep::Close, e, false);
    }
    // EINTR from close is not treated as a failure, and the descriptor is not closed a second
    // time.
    if (::close(fd) != 0 && errno != EINTR) return abandon(FileStep::Close, errno, false);
  }
  if (opts.beforeRename) {
    int e = injectedFault(opts.faults, FileStep::BeforeRename, target);
    if (e) return abandon(FileStep::BeforeRename, e, false);
    // The hook's own error is passed through as it is, not turned into an errno.
    if (auto r = opts.beforeRename(); !r) {
      ::unlinkat(opts.dirFd, tmp.c_str(), 0);
      return std::unexpected(AtomicWriteFailure{FileStep::BeforeRename, r.error()});
    }
  }
  // Replaces any existing target in one rename, so readers see either the old file or the new one.
  if (int e = renameAtWithRetry(opts.dirFd, tmp, opts.dirFd, target, opts.renameAttempts, opts.renameBackoffMs,
                                clock, opts.faults)) {
    return abandon(FileStep::Rename, e, false);
  }
  // Without this a power cut can undo the rename on ext4. The new file is
  // already in place and readable, so a failure here is not the write's.
  if (opts.durable) (void)syncDirAt(opts.dirFd, dirName(target));
  return {};
}

namespace {

// Retries exist for transient failures (another process holding the file);
// a missing source or an occupied target will not change by waiting.
template <class Op>
int withRetry(int attempts, int64_t backoffMs, Clock& clock, FileFaults* faults, std::string_view path,
              Op op) {
  int last = 0;
  // There is at least one try even when attempts is 0 or less. Before try n the clock sleeps n
  // times the backoff, so a 100 ms backoff gives waits of 100, 200 and 300 ms across four tries.
  for (int n = 0; n < std::max(attempts, 1); ++n) {
    if (n > 0) clock.sleepMs(n * backoffMs);
    // An injected fault takes the place of the operation's result for that try.
    last = injectedFault(faults, FileStep::Rename, path);
    if (!last) last = op();
    if (last == 0 || last == ENOENT || last == EEXIST || last == ENAMETOOLONG) return last;
  }
  return last;
}

}  // namespace

int renameWithRetry(const std::string& from, const std::string& to, int attempts, int64_t backoffMs,
                    Clock& clock, FileFaults* faults) {
  // AT_FDCWD resolves relative paths against the working directory.
  return renameAtWithRetry(AT_FDCWD, from, AT_FDCWD, to, attempts, backoffMs, clock, faults);
}

int renameAtWithRetry(int fromDir, const std::string& from, int toDir, const std::string& to, int attempts,
                      int64_t backoffMs, Clock& clock, FileFaults* faults) {
  return withRetry(attempts, backoffMs, clock, faults, to, [&] {
    return ::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0 ? 0 : errno;
  });
}

int renameNoReplaceWithRetry(const std::string& from, const std::string& to, int attempts,
                             int64_t backoffMs, Clock& clock, FileFaults* faults) {
  return renameNoReplaceAtWithRetry(AT_FDCWD, from, AT_FDCWD, to, attempts, backoffMs, clock, faults);
}

int renameNoReplaceAtWithRetry(int fromDir, const std::string& from, int toDir, const std::string& to,
                               int attempts, int64_t backoffMs, Clock& clock, FileFaults* faults) {
  return withRetry(attempts, backoffMs, clock, faults, to, [&] {
    // RENAME_NOREPLACE makes an existing target fail with EEXIST, which withRetry returns without
    // retrying.
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    return errno;
  });
}

std::expected<std::string, ReadFailure> readFileCapped(const std::string& path, size_t maxBytes,
                                                       FileFaults* faults, FileInfo* info) {
  return readFileCappedAt(AT_FDCWD, path, maxBytes, faults, info);
}

std::expected<std::string, ReadFailure> readFileCappedAt(int dirFd, const std::string& path, size_t maxBytes,
                                                         FileFaults* faults, FileInfo* info) {
  if (int e = injectedFault(faults, FileStep::Read, path)) return std::unexpected(ReadFailure{ReadFailure::Os, e, 0});
  // O_NOFOLLOW refuses a link in the last component, and O_NONBLOCK stops the open of a FIFO from
  // waiting for a writer. The type check below then rejects the FIFO like any other non-regular
  // file.
  int fd = ::openat(dirFd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::unexpected(ReadFailure{ReadFailure::Os, errno, 0});
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return std::unexpected(ReadFailure{ReadFailure::Os, e, 0});
  }
  // Filled before the type and size checks, so the caller sees what was found even when the read
  // is refused.
  if (info) *info = fileInfoOf(st);
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    // A directory is reported as EISDIR; every other non-regular type is reported as EINVAL.
    return std::unexpected(ReadFailure{ReadFailure::Os, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, 0});
  }
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return std::unexpected(ReadFailure{ReadFailure::TooLarge, 0, st.st_size});
  }
  // Room for one byte past the cap tells a file that grew while we read it.
  size_t want = static_cast<size_t>(st.st_size) + 1;
  std::string data;
  size_t have = 0;
  int err = 0;
  for (;;) {
    if (have == data.size()) {
      if (data.size() > maxBytes) break;
      // The first buffer holds size + 1 bytes, and later ones double, never beyond maxBytes + 1.
      // For example, a 100-byte file under a 64 KiB cap is read into 101 bytes and stops on the
      // zero read with 100.
      size_t next = std::min(std::max(want, data.size() * 2), maxBytes + 1);
      data.resize(next);
    }
    ssize_t n = ::read(fd, data.data() + have, data.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  if (err) return std::unexpected(ReadFailure{ReadFailure::Os, err, 0});
  // Reaching maxBytes + 1 bytes means the file grew past the cap after fstat. A file that grew but
  // stays within the cap is returned whole.
  if (have > maxBytes) return std::unexpected(ReadFailure{ReadFailure::Grew, 0, static_cast<int64_t>(have)});
  // Drops the unused tail of the last buffer.
  data.resize(have);
  return data;
}

}  // namespace bm
