/*
 * Wraps POSIX calls for files and folders: an owning descriptor, stat without following links,
 * listing, creating and opening folders, folder fsync, setting a modification time, and splitting
 * path strings. Most helpers have an "At" form that takes a folder descriptor, and failures come
 * back as the errno value.
 */
#include "base/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace bm {

Fd& Fd::operator=(Fd&& o) noexcept {
  // The guard stops a self-move from closing the descriptor it keeps, and the source is left at -1
  // so its destructor closes nothing.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileInfo::isDir() const { return S_ISDIR(mode); }
bool FileInfo::isRegular() const { return S_ISREG(mode); }
bool FileInfo::isLink() const { return S_ISLNK(mode); }

std::expected<FileInfo, int> statNoFollow(const std::string& path) { return statAt(AT_FDCWD, path); }

std::expected<FileInfo, int> statAt(int dirFd, const std::string& path) {
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW reports a link as itself, not as its target.
  if (fstatat(dirFd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
  return fileInfoOf(st);
}

FileInfo fileInfoOf(const struct ::stat& st) {
  FileInfo fi;
  fi.size = st.st_size;
  fi.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  fi.uid = st.st_uid;
  fi.mode = st.st_mode;
  fi.dev = st.st_dev;
  fi.ino = st.st_ino;
  return fi;
}

std::expected<std::vector<DirEntry>, int> listDir(const std::string& path) { return listDirAt(AT_FDCWD, path); }

std::expected<std::vector<DirEntry>, int> listDirAt(int dirFd, const std::string& path) {
  // A descriptor of its own: reading entries moves the position, which a
  // duplicate of the caller's would share.
  int fd = openat(dirFd, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(errno);
  DIR* d = fdopendir(fd);
  if (!d) {
    int e = errno;
    // Until fdopendir succeeds, the descriptor is still this function's to close; after that,
    // closedir closes it.
    close(fd);
    return std::unexpected(e);
  }
  std::vector<DirEntry> out;
  // readdir returns null both at the end and on error, so errno is cleared before each call and
  // read after the loop to tell the two apart.
  errno = 0;
  while (dirent* de = readdir(d)) {
    std::string_view n = de->d_name;
    if (n == "." || n == "..") continue;
    bool isDir = de->d_type == DT_DIR;
    // When the type is unknown, a stat finds it, and a stat that fails counts the entry as not a
    // folder.
    if (de->d_type == DT_UNKNOWN) {
      struct stat st {};
      isDir = fstatat(fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back({std::string(n), isDir});
    errno = 0;
  }
  int e = errno;
  closedir(d);
  if (e) return std::unexpected(e);
  return out;
}

std::expected<void, int> makeDirs(const std::string& path, mode_t mode) {
  if (path.empty()) return std::unexpected(ENOENT);
  struct stat st {};
  // stat follows links, so a link to a folder counts as a folder.
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(ENOTDIR);
  }
  std::string parent = dirName(path);
  // Parents are made first: with only "a" present, "a/b/c" makes "a/b" and then "a/b/c". The
  // recursion stops at a folder that exists or at "/", whose dirName is itself.
  if (!parent.empty() && parent != path) {
    if (auto r = makeDirs(parent, mode); !r) return r;
  }
  // EEXIST is accepted, since the folder may have appeared between the stat and the mkdir.
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return std::unexpected(errno);
  return {};
}

std::expected<Fd, int> openDirAt(int dirFd, const std::string& name, std::optional<mode_t> createMode) {
  if (createMode && mkdirat(dirFd, name.c_str(), *createMode) != 0 && errno != EEXIST) return std::unexpected(errno);
  Fd fd(openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd) return fd;
  int e = errno;
  // With O_DIRECTORY a link may be reported as "not a folder"; say which.
  if (e == ENOTDIR || e == ELOOP) {
    struct stat st {};
    // Looks at the entry itself, reporting ELOOP for a link and ENOTDIR for anything else.
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) e = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
  }
  return std::unexpected(e);
}

std::expected<void, int> syncDir(const std::string& path) { return syncDirAt(AT_FDCWD, path); }

std::expected<void, int> syncDirAt(int dirFd, const std::string& path) {
  int fd = openat(dirFd, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  int rc = fsync(fd);
  // errno is saved first, because close may change it.
  int e = errno;
  close(fd);
  if (rc != 0) return std::unexpected(e);
  return {};
}

std::expected<void, int> setMtimeNs(const std::string& path, int64_t ns) {
  timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = ns / 1'000'000'000;
  // 1'500'000'000 ns splits into 1 s and 500'000'000 ns.
  ts[1].tv_nsec = ns % 1'000'000'000;
  if (utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
  return {};
}

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  // A slash is added only when one is missing, so "a/" and "a" both give "a/name", and an empty
  // dir gives the name alone.
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto pos = path.rfind('/');
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string dirName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto pos = path.rfind('/');
  // "a" gives ".", "/a" gives "/", and "a/b/" gives "a".
  if (pos == std::string_view::npos) return ".";
  if (pos == 0) return "/";
  return std::string(path.substr(0, pos));
}

}  // namespace bm
