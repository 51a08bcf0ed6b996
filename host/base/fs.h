#pragma once
// Small file-system helpers over POSIX calls. None of them follows a
// symbolic link at the last path component.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace bm {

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

struct DirEntry {
  std::string name;
  bool isDir = false;  // only a real folder, never a link to one
};

// The folder's entries without "." and ".."; the errno on failure.
std::expected<std::vector<DirEntry>, int> listDir(const std::string& path);

// mkdir -p with the given mode for created levels.
std::expected<void, int> makeDirs(const std::string& path, mode_t mode);

// Flushes a folder's entries (after a rename or unlink in it).
std::expected<void, int> syncDir(const std::string& path);

// Sets the modification time (ns since 1970) without following links.
std::expected<void, int> setMtimeNs(const std::string& path, int64_t ns);

std::string joinPath(std::string_view dir, std::string_view name);
std::string baseName(std::string_view path);
std::string dirName(std::string_view path);

}  // namespace bm
