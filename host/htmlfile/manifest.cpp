#include "htmlfile/manifest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "base/json.h"
#include "htmlfile/secure_root.h"

namespace bm::htmlfile {
namespace {

std::unexpected<Error> invalid() { return std::unexpected(Error(bm::code::io, kInvalidManifest)); }

// A record field: absent reads as 0 (such a record can never match a file),
// anything but a 64-bit integer makes the manifest invalid.
bool readField(const Json& rec, const char* key, int64_t& out) {
  auto it = rec.find(key);
  if (it == rec.end()) return true;
  if (it->is_number_unsigned()) {
    auto v = it->get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(v);
    return true;
  }
  if (!it->is_number_integer()) return false;
  out = it->get<int64_t>();
  return true;
}

Result<Records> parseRecords(std::string_view text) {
  auto j = parseJson(text);
  if (!j || !j->is_object()) return invalid();
  Records out;
  for (auto& [name, rec] : j->items()) {
    if (!rec.is_object()) return invalid();
    Record r;
    if (!readField(rec, "size", r.size) || !readField(rec, "mtime", r.mtimeNs)) return invalid();
    out.emplace(name, r);
  }
  return out;
}

}  // namespace

Result<Records> loadManifest(int dirFd, FileFaults* faults) {
  const std::string name(kManifestName);
  if (int e = injectedFault(faults, FileStep::Read, name)) return fail(sysError(e));
  struct stat seen {};
  if (fstatat(dirFd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Records{};
    return fail(sysError(errno));
  }
  if (!S_ISREG(seen.st_mode) || seen.st_size > kManifestMaxBytes) return invalid();

  // O_NONBLOCK: should a FIFO take the file's place after the check, the
  // open must not hang waiting for a writer.
  Fd fd(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP) return invalid();
    return fail(sysError(errno));
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return fail(sysError(errno));
  if (!S_ISREG(st.st_mode) || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) return invalid();

  // One byte past the limit tells a file that grew since the check.
  std::string text(static_cast<size_t>(kManifestMaxBytes) + 1, '\0');
  size_t have = 0;
  while (have < text.size()) {
    ssize_t n = ::read(fd.get(), text.data() + have, text.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(sysError(errno));
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  if (have > static_cast<size_t>(kManifestMaxBytes)) return invalid();
  text.resize(have);
  return parseRecords(text);
}

Status saveManifest(int dirFd, const Records& records, RandomSource& random, FileFaults* faults) {
  Json j = Json::object();
  for (const auto& [name, r] : records) j[name] = {{"size", r.size}, {"mtime", r.mtimeNs}};
  std::string text = dumpJson(j);
  // Never write a manifest the next call would refuse to read: that would
  // stop every later write until someone deleted it by hand.
  if (text.size() > static_cast<size_t>(kManifestMaxBytes)) return invalid();

  uint8_t b[16];
  if (auto r = random.fill(b); !r) return r;
  const std::string tmp = ".manifest-" + hexOf(b);
  const std::string target(kManifestName);

  int e = injectedFault(faults, FileStep::Create, tmp);
  Fd fd;
  if (!e) {
    fd = Fd(openat(dirFd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) e = errno;
  }
  // Created (and so ours to delete) only when the open succeeded.
  const bool created = static_cast<bool>(fd);
  if (!e) e = injectedFault(faults, FileStep::Write, tmp);
  if (!e) e = writeAll(fd.get(), text);
  if (!e) e = injectedFault(faults, FileStep::Flush, tmp);
  if (!e && fsync(fd.get()) != 0) e = errno;
  if (created) {
    int ce = injectedFault(faults, FileStep::Close, tmp);
    if (::close(fd.release()) != 0 && !ce && errno != EINTR) ce = errno;
    if (!e) e = ce;
  }
  if (!e) e = injectedFault(faults, FileStep::Rename, tmp);
  if (!e && renameat(dirFd, tmp.c_str(), dirFd, target.c_str()) != 0) e = errno;
  if (e) {
    if (created) unlinkat(dirFd, tmp.c_str(), 0);
    return fail(sysError(e));
  }
  // The new manifest is already in place; a failed folder flush only risks
  // the rename on a power cut, which costs at worst a few temporary pages.
  (void)fsync(dirFd);
  return {};
}

int64_t mtimeNsOf(const struct stat& st) {
  int64_t ns = 0;
  if (__builtin_mul_overflow(static_cast<int64_t>(st.st_mtim.tv_sec), int64_t{1'000'000'000}, &ns) ||
      __builtin_add_overflow(ns, static_cast<int64_t>(st.st_mtim.tv_nsec), &ns)) {
    return st.st_mtim.tv_sec < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return ns;
}

bool matchesRecord(int dirFd, const std::string& name, const Record& rec) {
  struct stat st {};
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_size == rec.size && mtimeNsOf(st) == rec.mtimeNs;
}

std::string hexOf(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

}  // namespace bm::htmlfile
