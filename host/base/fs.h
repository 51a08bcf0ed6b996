#pragma once
// Small file-system helpers over POSIX calls. None of them follows a
// symbolic link at the last path component. The "At" forms work relative to
// an open folder (AT_FDCWD for the current one), so a caller that opened its
// folder without following links keeps working inside that very folder.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bm {

// An owned file descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct FileInfo {
  int64_t size = 0;
  int64_t mtimeNs = 0;  // ns since 1970
  uid_t uid = 0;
  mode_t mode = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  bool isDir() const;
  bool isRegular() const;
  bool isLink() const;
  int64_t mtimeMs() const { return mtimeNs / 1'000'000; }
};

FileInfo fileInfoOf(const struct ::stat& st);

// lstat; the errno on failure.
std::expected<FileInfo, int> statNoFollow(const std::string& path);
std::expected<FileInfo, int> statAt(int dirFd, const std::string& path);

struct DirEntry {
  std::string name;
  bool isDir = false;  // only a real folder, never a link to one
};

// The folder's entries without "." and ".."; the errno on failure.
std::expected<std::vector<DirEntry>, int> listDir(const std::string& path);
std::expected<std::vector<DirEntry>, int> listDirAt(int dirFd, const std::string& path);

// Opens the folder `name` inside dirFd by descriptor, never through a link:
// a link fails with ELOOP, anything else that is not a folder with ENOTDIR.
// With createMode, a missing folder is made with that mode first.
std::expected<Fd, int> openDirAt(int dirFd, const std::string& name, std::optional<mode_t> createMode);

// mkdir -p with the given mode for created levels.
std::expected<void, int> makeDirs(const std::string& path, mode_t mode);

// Flushes a folder's entries (after a rename or unlink in it).
std::expected<void, int> syncDir(const std::string& path);
std::expected<void, int> syncDirAt(int dirFd, const std::string& path);

// Sets the modification time (ns since 1970) without following links.
std::expected<void, int> setMtimeNs(const std::string& path, int64_t ns);

std::string joinPath(std::string_view dir, std::string_view name);
std::string baseName(std::string_view path);
std::string dirName(std::string_view path);

}  // namespace bm
