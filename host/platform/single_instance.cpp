#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace bm::platform {
namespace {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A same-user peer that connects and then says nothing must not hold the
// listener for long: it serves one connection at a time.
constexpr int kPeerWaitMs = 1000;
// "activate\n" with room to spare; anything longer is not ours.
constexpr size_t kMaxMessage = 64;

std::unexpected<Error> ioFail(std::string_view text, int err = 0) {
  Error e(code::io, text);
  if (err) e.wrap(sysError(err));
  return std::unexpected(std::move(e));
}

// Ids become file names inside the runtime folder.
bool validId(std::string_view id) {
  if (id.empty() || id.size() > 100 || id.front() == '.') return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

constexpr std::array<const char*, 2> kAclAttrs = {"system.posix_acl_access", "system.posix_acl_default"};

bool noSuchAttr(int err) { return err == ENODATA || err == ENOTSUP || err == EOPNOTSUPP; }

// Ours, 0700, and no access list that would let anyone else in: whoever can
// reach the folder can take our lock or listen in our place.
bool isPrivate(int dirFd) {
  struct stat st {};
  if (fstat(dirFd, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != geteuid() || (st.st_mode & 07777) != 0700) return false;
  for (const char* attr : kAclAttrs) {
    if (fgetxattr(dirFd, attr, nullptr, 0) >= 0 || !noSuchAttr(errno)) return false;
  }
  return true;
}

UniqueFd openDirNoFollow(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Opens the runtime folder, creating its last level when missing. An
// existing folder is never repaired: a wrong mode or owner means someone
// else may already be inside.
Result<UniqueFd> openRuntimeDir(const std::string& dir) {
  if (dir.empty() || dir.front() != '/' || dir == "/") return ioFail("the runtime folder must be an absolute path");
  struct stat seen {};
  bool created = false;
  if (lstat(dir.c_str(), &seen) != 0) {
    if (errno != ENOENT) return ioFail("can't inspect the runtime folder " + dir, errno);
    if (mkdir(dir.c_str(), 0700) == 0) {
      created = true;
    } else if (errno != EEXIST) {
      return ioFail("can't create the runtime folder " + dir, errno);
    }
    if (lstat(dir.c_str(), &seen) != 0) return ioFail("can't inspect the runtime folder " + dir, errno);
  }
  if (!S_ISDIR(seen.st_mode)) return ioFail("the runtime folder " + dir + " is not a real folder");
  UniqueFd fd = openDirNoFollow(dir);
  if (!fd) return ioFail("can't open the runtime folder " + dir, errno);
  struct stat opened {};
  if (fstat(fd.get(), &opened) != 0) return ioFail("can't inspect the runtime folder " + dir, errno);
  if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
    return ioFail("the runtime folder " + dir + " changed while it was opened");
  }
  if (created && opened.st_uid == geteuid()) {
    // The umask or an inherited default access list may have shaped it.
    for (const char* attr : kAclAttrs) {
      if (fremovexattr(fd.get(), attr) != 0 && !noSuchAttr(errno)) {
        return ioFail("can't make the runtime folder private", errno);
      }
    }
    if (fchmod(fd.get(), 0700) != 0) return ioFail("can't make the runtime folder private", errno);
  }
  if (!isPrivate(fd.get())) return ioFail("the runtime folder " + dir + " is not private to this user");
  return fd;
}

// The lock file: a plain file of ours, opened without following a link.
Result<UniqueFd> openLockFile(int dirFd, const std::string& name) {
  UniqueFd fd(openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
  if (!fd) return ioFail("can't open the instance lock " + name, errno);
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return ioFail("can't inspect the instance lock", errno);
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    return ioFail("the instance lock " + name + " is not a plain file of this user");
  }
  return fd;
}

bool fillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

std::optional<uid_t> peerUid(int sock) {
  ucred cred {};
  socklen_t len = sizeof cred;
  if (getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return std::nullopt;
  return cred.uid;
}

// Waits until `fd` is readable, `stopFd` (when given) fires, or the deadline
// passes. True only for the first.
bool waitReadable(int fd, int stopFd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    std::array<pollfd, 2> fds = {pollfd{fd, POLLIN, 0}, pollfd{stopFd, POLLIN, 0}};
    int n = poll(fds.data(), stopFd >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (stopFd >= 0 && fds[1].revents) return false;
    return fds[0].revents != 0;
  }
}

// Reads up to a newline, kMaxMessage bytes, the peer's end, or the deadline.
std::string readLine(int fd, int stopFd, std::chrono::steady_clock::time_point deadline) {
  std::string got;
  while (got.size() < kMaxMessage && got.find('\n') == std::string::npos) {
    if (!waitReadable(fd, stopFd, deadline)) break;
    char buf[kMaxMessage];
    ssize_t n = ::read(fd, buf, kMaxMessage - got.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The later launch's side: ask the running instance to show itself. Any
// failure only means it won't come to the front; the caller exits either way.
bool notifyRunning(const std::string& socketPath, std::chrono::milliseconds wait) {
  sockaddr_un addr {};
  if (!fillAddress(socketPath, addr)) return false;
  // Non-blocking, so a full backlog can't hold this launch at connect.
  UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!sock) return false;
  if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return false;
  // Only our own user's instance hears from us.
  if (peerUid(sock.get()) != geteuid()) return false;
  if (!sendAll(sock.get(), kActivateMessage)) return false;
  return readLine(sock.get(), -1, std::chrono::steady_clock::now() + wait) == kActivateAnswer;
}

}  // namespace

struct SingleInstance::State {
  std::string dir;
  std::string lockName, socketName;
  std::string lockPath, socketPath;
  UniqueFd dirFd, lockFd, listenFd, stopFd;
  std::function<void()> onSecondLaunch;
  std::thread listener;

  void serve(int conn) {
    if (peerUid(conn) != geteuid()) return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
    std::string msg = readLine(conn, stopFd.get(), deadline);
    if (msg != kActivateMessage) return;
    if (onSecondLaunch) {
      // The callback belongs to the shell; whatever it throws must not end
      // the program from a thread nobody watches.
      try {
        onSecondLaunch();
      } catch (...) {
      }
    }
    sendAll(conn, kActivateAnswer);
  }

  void run() {
    for (;;) {
      std::array<pollfd, 2> fds = {pollfd{listenFd.get(), POLLIN, 0}, pollfd{stopFd.get(), POLLIN, 0}};
      int n = poll(fds.data(), fds.size(), -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      if (fds[0].revents & (POLLERR | POLLNVAL)) return;
      if (!(fds[0].revents & POLLIN)) continue;
      UniqueFd conn(accept4(listenFd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!conn) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // The pending connection stays readable; back off instead of spinning.
          pollfd stop{stopFd.get(), POLLIN, 0};
          if (poll(&stop, 1, 100) > 0) return;
        }
        continue;
      }
      serve(conn.get());
    }
  }

  void stop() {
    if (listener.joinable()) {
      uint64_t one = 1;
      while (::write(stopFd.get(), &one, sizeof one) < 0 && errno == EINTR) {
      }
      listener.join();
    }
    if (listenFd) {
      listenFd.reset();
      // Still under the lock, so the file can only be ours.
      unlinkat(dirFd.get(), socketName.c_str(), 0);
    }
    stopFd.reset();
    lockFd.reset();
    dirFd.reset();
  }
};

SingleInstance::SingleInstance(std::unique_ptr<State> state) : state_(std::move(state)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&& o) noexcept {
  if (this != &o) {
    release();
    state_ = std::move(o.state_);
  }
  return *this;
}
SingleInstance::~SingleInstance() { release(); }

void SingleInstance::release() {
  if (!state_) return;
  state_->stop();
  state_.reset();
}

const std::string& SingleInstance::lockPath() const {
  static const std::string none;
  return state_ ? state_->lockPath : none;
}

const std::string& SingleInstance::socketPath() const {
  static const std::string none;
  return state_ ? state_->socketPath : none;
}

Result<InstanceClaim> SingleInstance::acquire(std::string_view id, SingleInstanceOptions options) {
  if (!validId(id)) return fail(code::invalid, "the instance id must be a plain file name");
  auto st = std::make_unique<State>();
  st->dir = withoutTrailingSlashes(options.runtimeDir.empty() ? defaultRuntimeDir() : options.runtimeDir);
  st->lockName = std::string(id) + ".lock";
  st->socketName = std::string(id) + ".sock";
  st->lockPath = st->dir + "/" + st->lockName;
  st->socketPath = st->dir + "/" + st->socketName;
  st->onSecondLaunch = std::move(options.onSecondLaunch);

  // Checked before the lock so that both sides of a launch fail the same way.
  sockaddr_un addr {};
  if (!fillAddress(st->socketPath, addr)) return ioFail("the instance socket path is too long: " + st->socketPath);

  auto dirFd = openRuntimeDir(st->dir);
  if (!dirFd) return fail(dirFd.error());
  st->dirFd = std::move(*dirFd);
  auto lockFd = openLockFile(st->dirFd.get(), st->lockName);
  if (!lockFd) return fail(lockFd.error());
  st->lockFd = std::move(*lockFd);

  int rc;
  while ((rc = flock(st->lockFd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    if (errno != EWOULDBLOCK) return ioFail("can't take the instance lock", errno);
    return InstanceClaim(std::in_place_type<AlreadyRunning>,
                         AlreadyRunning{.acknowledged = notifyRunning(st->socketPath, options.answerWait)});
  }

  // A socket file left by a crashed instance; only the lock holder may
  // remove it.
  if (unlinkat(st->dirFd.get(), st->socketName.c_str(), 0) != 0 && errno != ENOENT) {
    return ioFail("can't remove the old instance socket", errno);
  }
  st->listenFd = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!st->listenFd) return ioFail("can't create the instance socket", errno);
  if (::bind(st->listenFd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    int e = errno;
    st->listenFd.reset();
    return ioFail("can't bind the instance socket", e);
  }
  // The path was resolved again by bind; make sure it landed in the folder
  // we checked.
  struct stat sockSt {};
  if (fstatat(st->dirFd.get(), st->socketName.c_str(), &sockSt, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISSOCK(sockSt.st_mode) || sockSt.st_uid != geteuid()) {
    st->listenFd.reset();
    return ioFail("the instance socket did not appear in the runtime folder");
  }
  if (::listen(st->listenFd.get(), 16) != 0) {
    int e = errno;
    st->stop();
    return ioFail("can't listen on the instance socket", e);
  }
  st->stopFd = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!st->stopFd) {
    int e = errno;
    st->stop();
    return ioFail("can't create the listener's wake-up", e);
  }
  State* raw = st.get();
  st->listener = std::thread([raw] { raw->run(); });
  return InstanceClaim(std::in_place_type<SingleInstance>, SingleInstance(std::move(st)));
}

std::string defaultRuntimeDir(const RuntimeEnvLookup& env, std::string_view fallbackBase) {
  if (auto xdg = env("XDG_RUNTIME_DIR"); xdg && !xdg->empty() && xdg->front() == '/') {
    std::string dir = withoutTrailingSlashes(*xdg);
    if (dir != "/") {
      if (UniqueFd fd = openDirNoFollow(dir); fd && isPrivate(fd.get())) return dir;
    }
  }
  return withoutTrailingSlashes(std::string(fallbackBase)) + "/brindlemoor-" + std::to_string(geteuid());
}

std::string defaultRuntimeDir() {
  return defaultRuntimeDir([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  });
}

}  // namespace bm::platform
