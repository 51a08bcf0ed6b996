#include "htmlfile/secure_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/fs.h"

namespace bm::htmlfile {
namespace {

// The extended attributes that carry POSIX access-control lists: the
// folder's own entries and the ones its new files and folders inherit.
constexpr std::array<const char*, 2> kAclAttrs = {"system.posix_acl_access", "system.posix_acl_default"};

std::unexpected<Error> refuse(std::string_view text, int err = 0) {
  Error e(bm::code::io, text);
  if (err) e.wrap(sysError(err));
  return std::unexpected(std::move(e));
}

bool noSuchAttr(int err) { return err == ENODATA || err == ENOTSUP || err == EOPNOTSUPP; }

// A folder we just made starts with whatever the umask and the parent's
// default ACL gave it; make it exactly owner-only before it is checked.
Status makePrivate(int fd) {
  for (const char* attr : kAclAttrs) {
    if (fremovexattr(fd, attr) != 0 && !noSuchAttr(errno)) return fail(sysError(errno));
  }
  if (fchmod(fd, 0700) != 0) return fail(sysError(errno));
  return {};
}

// Owner-only: ours, rwx for us and nothing for anyone else, and no ACL that
// could add anyone (an access list widens the mode; a default list would
// widen every page created inside).
Status checkPrivate(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(sysError(errno));
  if (st.st_uid != geteuid() || (st.st_mode & 07777) != 0700) return refuse(kNotPrivate);
  for (const char* attr : kAclAttrs) {
    if (fgetxattr(fd, attr, nullptr, 0) >= 0) return refuse(kNotPrivate);
    if (!noSuchAttr(errno)) return refuse(kNotPrivate, errno);
  }
  return {};
}

// Opens one level below `parent`, creating it when missing.
Result<Fd> openLevel(int parent, const std::string& name, FileFaults* faults) {
  struct stat seen {};
  bool created = false;
  if (fstatat(parent, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return fail(sysError(errno));
    if (mkdirat(parent, name.c_str(), 0700) == 0) {
      created = true;
    } else if (errno != EEXIST) {
      return fail(sysError(errno));
    }
    if (fstatat(parent, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return fail(sysError(errno));
  }
  if (S_ISLNK(seen.st_mode) || !S_ISDIR(seen.st_mode)) return refuse(kUnsafeDir);

  if (faults) {
    if (int e = faults->inject(FileStep::Read, name)) return fail(sysError(e));
  }
  Fd fd(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    // What we looked at a moment ago was a folder; gone, a link or a file now
    // means someone swapped it.
    int e = errno;
    if (e == ENOENT || e == ELOOP || e == ENOTDIR) return refuse(kDirChanged, e);
    return fail(sysError(e));
  }
  struct stat opened {};
  if (fstat(fd.get(), &opened) != 0) return fail(sysError(errno));
  if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) return refuse(kDirChanged);

  if (created) {
    if (auto r = makePrivate(fd.get()); !r) return fail(r.error());
  }
  if (auto r = checkPrivate(fd.get()); !r) return fail(r.error());
  return fd;
}

}  // namespace

Result<Fd> secureRoot(const std::string& dir, FileFaults* faults) {
  if (dir.empty() || dir.front() != '/') return refuse(kUnsafeDir);
  std::string parent = dirName(dir);
  if (dir == "/" || parent == "/") return refuse(kUnsafeDir);

  std::string temp = dirName(parent);
  Fd cur(::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!cur) return fail(sysError(errno));
  const std::array<std::string, 2> levels = {baseName(parent), baseName(dir)};
  for (const std::string& level : levels) {
    auto next = openLevel(cur.get(), level, faults);
    if (!next) return fail(next.error());
    cur = std::move(*next);
  }
  return cur;
}

}  // namespace bm::htmlfile
