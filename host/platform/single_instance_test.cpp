/*
 * Tests SingleInstance::acquire, which claims one instance per user through a lock file and a Unix
 * socket in a private runtime folder. The tests drive it in several ways: a spawned probe process
 * that claims or only holds the lock, threads that switch their effective uid to play another
 * user, raw socket clients that send exact or malformed requests, and prepared folder layouts that
 * must be refused and left as they were. The fixture gives each test a fresh folder under a
 * TempDir and counts onSecondLaunch calls in `activations`, so an assertion can read how many
 * activations reached this process. The tests close a probe's stdin before waiting for its clean
 * exit.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <latch>
#include <map>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

// Passed to posix_spawn so the probe inherits this process's environment.
extern char** environ;

namespace bm::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;
using testing::writeFile;

// The uid that root-only cases switch a thread to or chown files to, to play another user.
constexpr uid_t kStrangerUid = 54321;
// Generous: only a broken build waits this long.
constexpr auto kEventWait = 30s;

// The file names acquire uses inside the runtime folder, as the test of socketPath and lockPath
// confirms.
std::string lockName() { return std::string(kDesktopInstanceId) + ".lock"; }
std::string socketName() { return std::string(kDesktopInstanceId) + ".sock"; }

// Null both when the claim failed and when it resolved to the other alternative, so one
// ASSERT_TRUE checks success and kind together.
SingleInstance* instanceOf(Result<InstanceClaim>& r) { return r ? std::get_if<SingleInstance>(&*r) : nullptr; }
AlreadyRunning* runningOf(Result<InstanceClaim>& r) { return r ? std::get_if<AlreadyRunning>(&*r) : nullptr; }

// Text for assertion messages: the error code and chain, or which alternative came back and
// whether it was acknowledged.
std::string describe(const Result<InstanceClaim>& r) {
  if (!r) return "error " + r.error().code + ": " + r.error().chain();
  if (auto* a = std::get_if<AlreadyRunning>(&*r)) return a->acknowledged ? "running, acknowledged" : "running";
  return "instance";
}

// lstat does not follow a link, so a symlink at the path counts as not a socket.
bool isSocket(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The probe program as another process, talking over pipes.
class Probe {
 public:
  // Spawns the probe with argv {probe, dir, mode} and pipes on its stdin and stdout. O_CLOEXEC
  // keeps every pipe end out of the child except the two that dup2 places on fds 0 and 1, and out
  // of any later probe. If a pipe can't be made, the object keeps pid -1 and fds -1, so line()
  // returns empty and wait() returns -1.
  Probe(const std::string& dir, const char* mode) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    std::string path = SINGLE_INSTANCE_PROBE;
    std::vector<char*> argv = {path.data(), const_cast<char*>(dir.c_str()), const_cast<char*>(mode), nullptr};
    // A failed spawn leaves pid_ at -1; the pipe ends are still handled below, so line() sees end
    // of file and returns empty.
    if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    // Only our ends are kept. With the child's ends closed here, stdout reads end of file once the
    // child exits instead of hanging.
    stdin_ = in[1];
    stdout_ = out[0];
  }
  // Kills and reaps any child not yet waited for, so no process or zombie outlives the test.
  ~Probe() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    closeStdin();
    if (stdout_ >= 0) ::close(stdout_);
  }

  // The next line it prints; empty once it has exited or nothing came.
  std::string line() {
    // Returns the first complete line, reading more in 100 ms polls until kEventWait runs out. A
    // trailing piece without '\n' is never returned; end of file or a read error gives empty and
    // keeps the piece buffered. Example: with "primary\nact" buffered, it returns "primary" and
    // keeps "act".
    auto deadline = std::chrono::steady_clock::now() + kEventWait;
    std::string got;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto nl = buffered_.find('\n'); nl != std::string::npos) {
        got = buffered_.substr(0, nl);
        buffered_.erase(0, nl + 1);
        return got;
      }
      pollfd p{stdout_, POLLIN, 0};
      // A timeout or an interrupted poll just loops back to check the deadline and the buffer.
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      ssize_t n = ::read(stdout_, buf, sizeof buf);
      if (n <= 0) break;
      buffered_.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  // Safe to call twice. Closing our write end gives the probe end of file on stdin, which the
  // tests use to let it release and exit with status 0.
  void closeStdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }

  // The exit status, or 128 + signal.
  int wait() {
    int status = 0;
    // -1 when there is no child or it was already reaped. Clearing pid_ stops the destructor from
    // signalling a reaped pid.
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    // Example: a child killed by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // SIGKILL gives the probe no chance to clean up, so whatever it had at the socket path stays
  // there.
  void crash() {
    ::kill(pid_, SIGKILL);
    wait();
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
  std::string buffered_;
};

// Runs fn on a thread whose effective uid is a stranger's while its file
// access still goes as root's: the socket's peer sees the effective uid, and
// only the owner can reach the 0700 folder. Raw system calls change just
// this thread. False when the switch isn't possible.
bool asStranger(const std::function<void()>& fn) {
  // setresuid with -1 for the real and saved ids changes only the effective uid. The raw syscall
  // affects just this thread, unlike the libc wrapper, which applies it to every thread.
  // setfsuid(0) puts file access back to root. setfsuid(-1) changes nothing and returns the
  // current fsuid, so a nonzero result means the switch did not hold. `switched` is read only
  // after join.
  bool switched = false;
  std::thread t([&] {
    if (syscall(SYS_setresuid, -1, kStrangerUid, -1) != 0) return;
    syscall(SYS_setfsuid, 0);
    if (syscall(SYS_setfsuid, -1) != 0) return;
    switched = true;
    fn();
  });
  t.join();
  return switched;
}

// addr is zero-filled, so a path shorter than sun_path ends with a NUL without one being copied.
// Returns -1 when nothing accepts at the path.
int connectTo(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `message`, ends our side, and returns everything the listener says
// before it closes the connection. A listener that refuses the peer may hang
// up before the message is sent; only its answer counts.
std::string talk(int fd, std::string_view message) {
  // MSG_NOSIGNAL turns a peer that already hung up into an error instead of a SIGPIPE that would
  // kill the test. The result is ignored on purpose.
  if (!message.empty()) [[maybe_unused]] auto sent = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
  // Ending our write side lets the listener read end of file right after the message, so a partial
  // request can't keep it waiting.
  shutdown(fd, SHUT_WR);
  std::string got;
  char buf[64];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return got;
}

class SingleInstanceTest : public ::testing::Test {
 public:
  TempDir tmp;
  // The folder does not exist yet; acquire creates it.
  std::string dir = tmp / "run";
  std::atomic<int> activations{0};

  // Each call is a fresh acquire with the same id and folder. answerWait bounds how long a later
  // launch waits for the instance's answer.
  Result<InstanceClaim> claim(std::chrono::milliseconds answerWait = 10s) {
    SingleInstanceOptions o;
    o.runtimeDir = dir;
    o.onSecondLaunch = [this] { ++activations; };
    o.answerWait = answerWait;
    return SingleInstance::acquire(kDesktopInstanceId, std::move(o));
  }
};

// The first claim becomes the instance in a 0700 folder. Two probe launches each report an
// acknowledged running instance. After release, the roles swap between this process and a probe.
TEST_F(SingleInstanceTest, ALaterProcessExitsAndAsksTheFirstToShowItself) {
  auto first = claim();
  ASSERT_TRUE(instanceOf(first)) << describe(first);
  EXPECT_EQ((fs::status(dir).permissions() & fs::perms::all), fs::perms::owner_all);

  for (int launch = 1; launch <= 2; ++launch) {
    Probe second(dir, "claim");
    EXPECT_EQ(second.line(), "running acknowledged");
    // The exit status the probe gives after reporting an acknowledged running instance.
    EXPECT_EQ(second.wait(), 3);
    // The answer is sent only after the callback has run.
    EXPECT_EQ(activations.load(), launch);
  }

  // Once the first lets go, another process becomes the instance, and this
  // one is now the later launch.
  instanceOf(first)->release();
  // The release must come first, or the probe would find the lock held and report running.
  Probe other(dir, "claim");
  ASSERT_EQ(other.line(), "primary");
  auto again = claim();
  ASSERT_TRUE(runningOf(again)) << describe(again);
  EXPECT_TRUE(runningOf(again)->acknowledged);
  // The probe prints this when its own callback ran for our claim.
  EXPECT_EQ(other.line(), "activated");

  // On stdin EOF the probe releases and exits. The socket is removed but the lock file stays, as
  // in the release test below.
  other.closeStdin();
  EXPECT_EQ(other.wait(), 0);
  EXPECT_FALSE(fs::exists(dir + "/" + socketName()));
  EXPECT_TRUE(fs::is_regular_file(dir + "/" + lockName()));
}

// A leftover at the socket path with no lock holder must not block a new instance. It is replaced
// by a working socket that answers a second claim.
TEST_F(SingleInstanceTest, WhatACrashedInstanceLeftAtTheSocketPathIsReplaced) {
  struct Case {
    const char* name;
    std::function<void(const std::string& socketPath)> leave;
  };
  const Case cases[] = {
      {"the socket of a killed process",
       [&](const std::string& path) {
         // A probe that claimed and was then killed leaves its bound socket file behind, because
         // it never released.
         Probe crashed(dir, "claim");
         ASSERT_EQ(crashed.line(), "primary");
         crashed.crash();
         ASSERT_TRUE(isSocket(path));
       }},
      {"a plain file", [](const std::string& path) { writeFile(path, "junk"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rebuilds the private folder, so the leftover is the only thing in it.
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::owner_all);
    c.leave(dir + "/" + socketName());

    auto first = claim();
    ASSERT_TRUE(instanceOf(first)) << describe(first);
    EXPECT_TRUE(isSocket(dir + "/" + socketName()));
    // activations builds up across cases, so only the change is compared.
    int before = activations;
    auto second = claim();
    ASSERT_TRUE(runningOf(second)) << describe(second);
    EXPECT_TRUE(runningOf(second)->acknowledged);
    EXPECT_EQ(activations - before, 1);
    instanceOf(first)->release();
    fs::remove_all(dir);
  }
}

// While the probe holds the lock, a claim must report an unacknowledged running instance, whatever
// sits at the socket path. It must never call the callback or remove or replace that path.
TEST_F(SingleInstanceTest, AHeldLockMeansAnotherInstanceEvenWhenItsSocketCantBeReached) {
  // What the fake listeners saw of this launch.
  std::string heard = "(nothing)";
  struct Case {
    const char* name;
    bool needsRoot;
    // Puts something at the socket path; returns a listening socket to
    // inspect afterwards, or -1.
    std::function<int(const std::string& path)> setup;
  };
  // Binding creates the socket file. The "nobody listens" case closes the fd at once, which leaves
  // a file that refuses connections.
  auto listenAt = [](const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  };
  const Case cases[] = {
      {"no socket", false, [](const std::string&) { return -1; }},
      {"a socket nobody listens on", false,
       [&](const std::string& path) {
         ::close(listenAt(path));
         return -1;
       }},
      {"a plain file", false,
       [](const std::string& path) {
         writeFile(path, "");
         return -1;
       }},
      {"a listener that never answers", false, listenAt},
      {"another user's listener", true,
       [&](const std::string& path) {
         int fd = -1;
         // The listening socket is created by a thread whose effective uid is the stranger's, so a
         // connecting peer sees another user on the other end.
         if (!asStranger([&] { fd = listenAt(path); })) ADD_FAILURE() << "can't switch this thread's user";
         return fd;
       }},
  };
  for (const auto& c : cases) {
    // Root-only cases are skipped, not failed, for other users.
    if (c.needsRoot && geteuid() != 0) continue;  // only root can act as another user
    SCOPED_TRACE(c.name);
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::owner_all);
    // The probe's "lock" mode holds the lock and prints "locked" once it does.
    Probe holder(dir, "lock");
    ASSERT_EQ(holder.line(), "locked");
    const std::string path = dir + "/" + socketName();
    int fake = c.setup(path);
    struct stat before {};
    // Recorded before the claim, so matching inodes afterwards prove the file was not replaced.
    bool existed = lstat(path.c_str(), &before) == 0;

    // A short answerWait keeps the silent-listener case quick.
    auto r = claim(300ms);
    ASSERT_TRUE(runningOf(r)) << describe(r);
    EXPECT_FALSE(runningOf(r)->acknowledged);
    EXPECT_EQ(activations.load(), 0);
    // Only the lock holder may touch its socket.
    struct stat after {};
    EXPECT_EQ(lstat(path.c_str(), &after) == 0, existed);
    if (existed) {
      EXPECT_EQ(after.st_ino, before.st_ino);
    }

    if (fake >= 0) {
      // Non-blocking: a connection the claim made is already queued. With none, accept fails at
      // once and the assertion reports it.
      int conn = accept4(fake, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      ASSERT_GE(conn, 0) << "the launch never connected";
      char buf[16];
      // A failed read (-1) is clamped to zero bytes. At most 16 bytes are kept.
      heard = std::string(buf, static_cast<size_t>(std::max<ssize_t>(0, ::read(conn, buf, sizeof buf))));
      ::close(conn);
      ::close(fake);
      // The silent listener hears the request; a stranger's hears nothing.
      EXPECT_EQ(heard, c.needsRoot ? "" : std::string(kActivateMessage));
    }
    holder.closeStdin();
    EXPECT_EQ(holder.wait(), 0);
    fs::remove_all(dir);
  }
}

// A peer whose effective uid differs from the instance's gets no answer and triggers no
// activation. The listener then still serves a claim from our own user.
TEST_F(SingleInstanceTest, APeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can connect as another user";
  auto first = claim();
  ASSERT_TRUE(instanceOf(first)) << describe(first);
  const std::string path = instanceOf(first)->socketPath();

  std::string answer = "(not connected)";
  ASSERT_TRUE(asStranger([&] {
    int fd = connectTo(path);
    if (fd >= 0) answer = talk(fd, kActivateMessage);
  }));
  EXPECT_EQ(answer, "");
  EXPECT_EQ(activations.load(), 0);

  // The listener carries on for our own user.
  auto second = claim();
  ASSERT_TRUE(runningOf(second)) << describe(second);
  EXPECT_TRUE(runningOf(second)->acknowledged);
  EXPECT_EQ(activations.load(), 1);
}

// Near misses of the request get the connection closed with no answer and no activation. These
// include an empty message, a missing newline, changed case, a repeat, a leading space, 200 bytes
// and an embedded NUL. Only kActivateMessage exactly is answered with kActivateAnswer.
TEST_F(SingleInstanceTest, OnlyTheExactRequestActivates) {
  auto first = claim();
  ASSERT_TRUE(instanceOf(first)) << describe(first);
  const std::string path = instanceOf(first)->socketPath();
  const std::string cases[] = {
      "",
      "activate",
      "ACTIVATE\n",
      "activate\nactivate\n",
      " activate\n",
      std::string(200, 'a'),
      std::string("activ\0te\n", 9),
  };
  for (const auto& message : cases) {
    // PrintToString escapes NULs and newlines, so the trace shows which case failed.
    SCOPED_TRACE(::testing::PrintToString(message));
    int fd = connectTo(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(talk(fd, message), "");
    EXPECT_EQ(activations.load(), 0);
  }
  int fd = connectTo(path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(talk(fd, kActivateMessage), kActivateAnswer);
  EXPECT_EQ(activations.load(), 1);
}

// Everything under `root` as lstat sees it, to prove a refusal repaired,
// removed and created nothing.
std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // The iterator does not follow directory links by default, so a link to a folder is listed but
  // not entered.
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    // The lstat result is ignored; on failure st stays zero.
    lstat(it->path().c_str(), &st);
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
    if (S_ISLNK(st.st_mode)) what += " -> " + fs::read_symlink(it->path()).string();
    out[it->path().string()] = what;
  }
  return out;
}

// Each case builds a layout that acquire must refuse with code io. The whole temp tree must be
// unchanged afterwards, and the callback must never run.
TEST(SingleInstanceUnsafe, AnUnsafeRuntimeFolderFailsClosedAndIsLeftAsItWas) {
  struct Case {
    const char* name;
    bool needsRoot;
    // Builds the scene in `tmp` and returns the runtime folder to use.
    std::function<std::string(const TempDir& tmp)> setup;
  };
  auto privateDir = [](const std::string& path) {
    fs::create_directory(path);
    fs::permissions(path, fs::perms::owner_all);
    return path;
  };
  // Creates a private folder, then sets the mode under test on it.
  auto withPerms = [=](fs::perms p) {
    return [=](const TempDir& tmp) {
      privateDir(tmp / "run");
      fs::permissions(tmp / "run", p);
      return tmp / "run";
    };
  };
  const Case cases[] = {
      {"folder open to everyone", false, withPerms(fs::perms::owner_all | fs::perms::group_read |
                                                   fs::perms::group_exec | fs::perms::others_read |
                                                   fs::perms::others_exec)},
      {"folder open to the group", false, withPerms(fs::perms::owner_all | fs::perms::group_all)},
      {"folder without write for us", false, withPerms(fs::perms::owner_read | fs::perms::owner_exec)},
      {"link to a private folder", false,
       [&](const TempDir& tmp) {
         privateDir(tmp / "real");
         fs::create_directory_symlink(tmp / "real", tmp / "run");
         return tmp / "run";
       }},
      {"a file where the folder should be", false,
       [](const TempDir& tmp) {
         writeFile(tmp / "run", "");
         return tmp / "run";
       }},
      {"relative path", false, [](const TempDir&) { return std::string("run"); }},
      {"missing parent", false, [](const TempDir& tmp) { return tmp / "none/run"; }},
      {"lock file is a link", false,
       [&](const TempDir& tmp) {
         privateDir(tmp / "run");
         writeFile(tmp / "target", "");
         fs::create_symlink(tmp / "target", tmp / ("run/" + lockName()));
         return tmp / "run";
       }},
      {"lock file is a dangling link", false,
       [&](const TempDir& tmp) {
         privateDir(tmp / "run");
         fs::create_symlink(tmp / "nowhere", tmp / ("run/" + lockName()));
         return tmp / "run";
       }},
      {"lock file is a folder", false,
       [&](const TempDir& tmp) {
         privateDir(tmp / "run");
         fs::create_directory(tmp / ("run/" + lockName()));
         return tmp / "run";
       }},
      {"a folder at the socket path", false,
       [&](const TempDir& tmp) {
         privateDir(tmp / "run");
         writeFile(tmp / ("run/" + lockName()), "");
         fs::create_directory(tmp / ("run/" + socketName()));
         return tmp / "run";
       }},
      {"socket path too long", false,
       [&](const TempDir& tmp) { return privateDir(tmp / std::string(100, 'r')); }},
      {"another user's folder", true,
       [&](const TempDir& tmp) {
         privateDir(tmp / "run");
         // A gid of -1 leaves the group as it is.
         EXPECT_EQ(chown((tmp / "run").c_str(), kStrangerUid, static_cast<gid_t>(-1)), 0);
         return tmp / "run";
       }},
      {"another user's lock file", true,
       [&](const TempDir& tmp) {
         privateDir(tmp / "run");
         writeFile(tmp / ("run/" + lockName()), "");
         EXPECT_EQ(chown((tmp / ("run/" + lockName())).c_str(), kStrangerUid, static_cast<gid_t>(-1)), 0);
         return tmp / "run";
       }},
  };
  for (const auto& c : cases) {
    if (c.needsRoot && geteuid() != 0) continue;  // only root can give a file away
    SCOPED_TRACE(c.name);
    TempDir tmp;
    SingleInstanceOptions o;
    o.runtimeDir = c.setup(tmp);
    bool called = false;
    o.onSecondLaunch = [&] { called = true; };
    // The snapshot is taken after setup and before acquire, so only acquire's changes could
    // differ.
    auto before = tree(tmp.path());

    auto r = SingleInstance::acquire(kDesktopInstanceId, std::move(o));
    ASSERT_FALSE(r.has_value()) << describe(r);
    EXPECT_EQ(r.error().code, code::io) << r.error().chain();
    EXPECT_EQ(tree(tmp.path()), before);
    EXPECT_FALSE(called);
  }
}

TEST(SingleInstanceUnsafe, AnIdMustBeAPlainFileName) {
  TempDir tmp;
  // The explicit length keeps the embedded NUL in the last id.
  const std::string_view ids[] = {"", ".hidden", "a/b", "..", "../escape", "with space", {"nul\0id", 6}};
  for (std::string_view id : ids) {
    SCOPED_TRACE(id);
    SingleInstanceOptions o;
    o.runtimeDir = tmp / "run";
    auto r = SingleInstance::acquire(id, std::move(o));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, code::invalid);
  }
  EXPECT_FALSE(fs::exists(tmp / "run"));
}

// Whatever the umask, the folder acquire creates ends up exactly 0700. A mask of 0277 would leave
// a plain mkdir without owner write and search.
TEST_F(SingleInstanceTest, AFolderItCreatesIsOwnerOnlyWhateverTheUmask) {
  for (mode_t mask : {mode_t{0}, mode_t{0022}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    // umask is process-wide, so it is restored right after the claim.
    mode_t old = umask(mask);
    auto r = claim();
    umask(old);
    ASSERT_TRUE(instanceOf(r)) << describe(r);
    struct stat st {};
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    // 07777 also covers the setuid, setgid and sticky bits, which must be clear.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    instanceOf(r)->release();
    fs::remove_all(dir);
  }
}

// Moving out of the claim leaves a moved-from instance. Destroying it must leave the socket in
// place. release may be called twice, removes the socket, keeps the lock file and frees the lock
// for the next claim.
TEST_F(SingleInstanceTest, ReleaseRemovesTheSocketKeepsTheLockFileAndFreesTheLock) {
  auto r = claim();
  ASSERT_TRUE(instanceOf(r)) << describe(r);
  SingleInstance moved = std::move(*instanceOf(r));
  const std::string socketPath = moved.socketPath();
  EXPECT_EQ(socketPath, dir + "/" + socketName());
  EXPECT_EQ(moved.lockPath(), dir + "/" + lockName());
  // Replacing the variant destroys the moved-from instance; the next check shows it released
  // nothing.
  r = fail(code::invalid, "dropped");  // the moved-from instance goes quietly

  ASSERT_TRUE(isSocket(socketPath));
  moved.release();
  moved.release();
  EXPECT_FALSE(fs::exists(socketPath));
  EXPECT_TRUE(fs::is_regular_file(dir + "/" + lockName()));

  auto next = claim();
  EXPECT_TRUE(instanceOf(next)) << describe(next);
}

// Counts the entries; directory_iterator skips "." and "..".
size_t entries(const char* dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// Six threads pass the latch together and claim at once. Every claim must succeed, and exactly one
// may be the instance. Each round's claims are destroyed when the round ends, which frees the
// instance for the next round.
TEST_F(SingleInstanceTest, RacingClaimsMakeOneInstanceAndLeaveNoDescriptorOrThreadBehind) {
  constexpr int kThreads = 6;
  auto round = [&] {
    // optional distinguishes a thread that never stored a result from a claim that failed.
    std::vector<std::optional<Result<InstanceClaim>>> claims(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        claims[i] = claim(2s);
      });
    }
    for (auto& t : threads) t.join();
    int instances = 0;
    for (auto& c : claims) {
      ASSERT_TRUE(c.has_value());
      EXPECT_TRUE(c->has_value()) << describe(*c);
      if (instanceOf(*c)) ++instances;
    }
    EXPECT_EQ(instances, 1);
  };
  // Baselines are taken after one round, since its first use may open descriptors or threads that
  // stay for good.
  round();  // first use settles whatever the runtime opens once
  // The iterator's own descriptor is counted in both readings, so it cancels out.
  const size_t fds = entries("/proc/self/fd");
  const size_t tasks = entries("/proc/self/task");
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    round();
  }
  EXPECT_EQ(entries("/proc/self/fd"), fds);
  EXPECT_EQ(entries("/proc/self/task"), tasks);
}

// defaultRuntimeDir uses XDG_RUNTIME_DIR only when it names an absolute, existing, real,
// owner-only folder, other than "/". A trailing slash is trimmed. Otherwise it uses a per-uid
// folder under the given prefix.
TEST(SingleInstanceFolder, UsesTheRuntimeFolderOnlyWhenItIsPrivate) {
  TempDir tmp;
  const std::string fallback = tmp / "fallback/brindlemoor-" + std::to_string(geteuid());
  auto make = [&](const std::string& name, fs::perms p) {
    fs::create_directory(tmp / name);
    fs::permissions(tmp / name, p);
    return tmp / name;
  };
  const std::string good = make("good", fs::perms::owner_all);
  const std::string wide = make("wide", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::create_directory_symlink(good, tmp / "link");

  struct Case {
    const char* name;
    std::optional<std::string> xdg;
    std::string want;
  };
  const Case cases[] = {
      {"unset", std::nullopt, fallback},
      {"empty", "", fallback},
      {"relative", "good", fallback},
      {"private", good, good},
      {"private, trailing slash", good + "/", good},
      {"open to others", wide, fallback},
      {"link to a private folder", tmp / "link", fallback},
      {"missing", tmp / "missing", fallback},
      {"root folder", "/", fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake environment answers only XDG_RUNTIME_DIR.
    auto env = [&](const char* name) -> std::optional<std::string> {
      return std::string_view(name) == "XDG_RUNTIME_DIR" ? c.xdg : std::nullopt;
    };
    EXPECT_EQ(defaultRuntimeDir(env, tmp / "fallback/"), c.want);
  }
}

}  // namespace
}  // namespace bm::platform
