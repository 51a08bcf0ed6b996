#include "testing/netns.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace bm::testing {

namespace {

Error osFailure(std::string_view what, int err) {
  Error e(code::unavailable, std::string(what) + ": " + errnoText(err));
  // The errno is kept so callers can test sysErrno, as enterWithUserNamespace does for ENOENT.
  e.withErrno(err);
  return e;
}

Status writeProcFile(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return fail(osFailure(std::string("opening ") + path, errno));
  ssize_t n = ::write(fd, text.data(), text.size());
  // errno is saved before close can overwrite it. A short write also counts as a failure.
  int err = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(text.size())) return fail(osFailure(std::string("writing ") + path, err));
  return {};
}

// Without CAP_SYS_ADMIN a network namespace can only be made together with
// a user namespace in which we are root; map our own ids to root there.
Status enterWithUserNamespace() {
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
    return fail(osFailure("unshare(CLONE_NEWUSER|CLONE_NEWNET)", errno));
  // setgroups must be denied before an unprivileged process may write gid_map.
  if (auto st = writeProcFile("/proc/self/setgroups", "deny"); !st && st.error().sysErrno != ENOENT) return st;
  // This maps a single id: root inside the namespace becomes the caller outside. For example, uid
  // 1000 gives "0 1000 1".
  if (auto st = writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n"); !st) return st;
  if (auto st = writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"); !st) return st;
  return {};
}

Status loopbackUp() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(osFailure("socket for the loopback interface", errno));
  ifreq req{};
  std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
  Status st;
  if (::ioctl(fd, SIOCGIFFLAGS, &req) != 0) {
    st = fail(osFailure("reading the loopback interface's flags", errno));
  } else {
    // The current flags are read and ORed, so that other flags stay as they were.
    req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP | IFF_RUNNING);
    if (::ioctl(fd, SIOCSIFFLAGS, &req) != 0) st = fail(osFailure("bringing the loopback interface up", errno));
  }
  ::close(fd);
  return st;
}

}  // namespace

Status enterPrivateNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) {
    int err = errno;
    // Any other errno fails outright.
    if (err != EPERM) return fail(osFailure("unshare(CLONE_NEWNET)", err));
    if (auto st = enterWithUserNamespace(); !st) {
      // On a failed fallback, the message names both the first refusal and the fallback's failure.
      st.error().message = "unshare(CLONE_NEWNET): " + errnoText(err) + "; " + st.error().message;
      return st;
    }
  }
  return loopbackUp();
}

}  // namespace bm::testing
