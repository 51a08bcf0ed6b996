#include "app/appdir.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/fs.h"

namespace bm::appdir {
namespace {

constexpr const char* kFolder = "Brindlemoor";
constexpr const char* kFormerFolder = "Tolvenish";

// Deliberately 0700 rather than the customary 0755: the data folder holds the
// browser profile, and with it the local accounts, so nobody else on the
// machine gets to list or read it. The same mode applies to any parent we
// have to create on the way.
constexpr mode_t kPrivateMode = 0700;

std::optional<std::string> envVar(const char* name) {
  const char* v = getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool isAbsolute(const std::optional<std::string>& p) { return p && !p->empty() && (*p)[0] == '/'; }

std::optional<std::string> accountHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  for (;;) {
    passwd pw{};
    passwd* found = nullptr;
    int rc = getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found);
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || !found || !pw.pw_dir) return std::nullopt;
    return std::string(pw.pw_dir);
  }
}

int systemRename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::string configDirFrom(const std::optional<std::string>& xdgConfigHome,
                          const std::optional<std::string>& home,
                          const std::optional<std::string>& accountHome) {
  // A relative XDG_CONFIG_HOME is invalid by the XDG rules, and a relative
  // home would put the data wherever the program happened to be started.
  if (isAbsolute(xdgConfigHome)) return *xdgConfigHome;
  if (isAbsolute(home)) return joinPath(*home, ".config");
  if (isAbsolute(accountHome)) return joinPath(*accountHome, ".config");
  return {};
}

Env systemEnv() {
  Env env;
  env.localAppData = envVar("LOCALAPPDATA");
  auto xdg = envVar("XDG_CONFIG_HOME");
  auto home = envVar("HOME");
  // The account entry is only consulted when the environment names no home.
  env.configDir = configDirFrom(xdg, home, isAbsolute(xdg) || isAbsolute(home) ? std::nullopt : accountHome());
  return env;
}

Result<std::string> resolveIn(const Env& env) {
  std::string base = env.localAppData && !env.localAppData->empty() ? *env.localAppData : env.configDir;
  if (base.empty())
    return fail(code::unavailable,
                "can't find the user's configuration folder (set HOME or XDG_CONFIG_HOME)");
  std::string target = joinPath(base, kFolder);

  // Only a definite "not there" allows the move: if the target cannot even be
  // looked at we must not risk putting the old folder over something.
  if (auto t = statNoFollow(target); !t && t.error() == ENOENT) {
    std::string former = joinPath(base, kFormerFolder);
    if (auto f = statNoFollow(former); f && f->isDir()) {
      int err = env.rename ? env.rename(former, target) : systemRename(former, target);
      // The old folder still holds everything; use it in place rather than
      // start empty beside it.
      if (err != 0) return former;
    }
  }

  (void)makeDirs(target, kPrivateMode);
  return target;
}

const Result<std::string>& Resolve() {
  static const Result<std::string> dir = resolveIn(systemEnv());
  return dir;
}

Status ensurePrivateDir(const std::string& path) {
  if (auto r = makeDirs(path, kPrivateMode); !r) return fail(sysError(r.error()));
  // A profile carried over from an older install may still be open to
  // everyone. Tighten it only when it is a real folder of ours; a link is the
  // user's own arrangement and is left alone.
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) return {};
    return fail(sysError(errno));
  }
  struct stat st {};
  int err = 0;
  if (fstat(fd, &st) != 0) {
    err = errno;
  } else if (st.st_uid == geteuid() && (st.st_mode & 077) != 0) {
    if (fchmod(fd, st.st_mode & 0700) != 0) err = errno;
  }
  close(fd);
  if (err != 0) return fail(sysError(err));
  return {};
}

}  // namespace bm::appdir
