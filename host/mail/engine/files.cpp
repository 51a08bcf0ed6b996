/*
 * Keeps mail data on disk with private permissions and turns "does not exist" into a known
 * outcome. Writes create the parent folders at 0700 and then replace the file atomically at 0600,
 * with the fsync choice taken from Durability. Reads are capped at maxBytes, and a missing file is
 * reported as kNotFound. Removing a file or a whole tree counts an absent path as success, so a
 * repeated removal does not fail.
 */
#include "mail/engine/files.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/fs.h"

namespace bm::mail {

Status writeMailFile(const std::string& path, std::string_view bytes, Durability d, FileFaults* faults) {
  if (auto made = makeDirs(dirName(path), 0700); !made) return std::unexpected(sysError(made.error()));
  AtomicWriteOptions o;
  o.mode = 0600;
  o.durable = d == Durability::Durable;
  o.faults = faults;
  std::string_view pieces[] = {bytes};
  if (auto w = writeFileAtomic(path, pieces, o); !w) return std::unexpected(w.error().error);
  return {};
}

Result<std::string> readMailFile(const std::string& path, size_t maxBytes) {
  auto r = readFileCapped(path, maxBytes);
  if (r) return std::move(*r);
  // ENOENT is tested before the general OS case so callers can tell a missing file (kNotFound)
  // from other system errors; any read failure that is not an OS error falls through to tooLarge.
  if (r.error().kind == ReadFailure::Os && r.error().err == ENOENT) return fail(kNotFound, "the file does not exist");
  if (r.error().kind == ReadFailure::Os) return std::unexpected(sysError(r.error().err));
  return fail(code::tooLarge, "the file is larger than expected");
}

Status removeMailFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(sysError(errno));
  return {};
}

Status removeMailTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(sysError(ec.value()));
  return {};
}

}  // namespace bm::mail
