#pragma once
// One running program per user. The first launch takes an exclusive lock on
// <runtime folder>/<id>.lock for its whole life and listens on
// <runtime folder>/<id>.sock; a later launch finds the lock taken, asks the
// running one to show itself through the socket, and exits without a window.
//
// It fails closed: the store's own locks are in-process only, so two running
// copies would race on one data folder. Anything that keeps us from deciding
// safely (an unsafe folder, an odd lock file) is an error, and a held lock
// whose socket can't be reached still means "another instance is running".

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"

namespace bm::platform {

inline constexpr std::string_view kDesktopInstanceId = "com.brindlemoor.desktop";

// The message a second launch sends and the answer it waits for.
inline constexpr std::string_view kActivateMessage = "activate\n";
inline constexpr std::string_view kActivateAnswer = "ok\n";

struct SingleInstanceOptions {
  // The folder for the lock and the socket. Empty: defaultRuntimeDir() of
  // the process environment. A missing folder is created (one level, 0700);
  // an existing one must be a real folder of this user with mode 0700 and no
  // access-control entries.
  std::string runtimeDir;
  // Runs on the listener thread each time a later launch asks us to show
  // ourselves. The answer goes back only after it returns, so it should hand
  // the work to the main loop rather than do it.
  std::function<void()> onSecondLaunch;
  // How long a later launch waits for the running one's answer.
  std::chrono::milliseconds answerWait{2000};
};

// Returned to a launch that found another instance running: it must exit.
struct AlreadyRunning {
  // The running instance answered. False when its socket couldn't be
  // reached or didn't answer in time; the launch exits all the same.
  bool acknowledged = false;
};

class SingleInstance;
using InstanceClaim = std::variant<SingleInstance, AlreadyRunning>;

class SingleInstance {
 public:
  // Errors (code io unless said): an invalid id (code invalid), an unsafe
  // or unusable runtime folder, a lock file that isn't a plain file of ours,
  // a lock that can't be taken for any reason but "held by another", or a
  // socket that can't be set up.
  static Result<InstanceClaim> acquire(std::string_view id, SingleInstanceOptions options = {});

  SingleInstance(SingleInstance&&) noexcept;
  SingleInstance& operator=(SingleInstance&&) noexcept;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();

  // Stops the listener, closes and removes the socket, then gives up the
  // lock. The lock file stays: removing it would let a launch that opened
  // the old file and one that makes a new file both hold "the" lock.
  // Idempotent; the destructor calls it.
  void release();

  const std::string& lockPath() const;
  const std::string& socketPath() const;

  struct State;

 private:
  explicit SingleInstance(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Where the lock and socket go: $XDG_RUNTIME_DIR when it is absolute, a real
// folder, ours and 0700; otherwise <fallbackBase>/brindlemoor-<euid>, which
// acquire creates and checks.
using RuntimeEnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::string defaultRuntimeDir(const RuntimeEnvLookup& env, std::string_view fallbackBase = "/tmp");
std::string defaultRuntimeDir();

}  // namespace bm::platform
