#pragma once
// Where the per-user data folder lies. Everything the program keeps lives
// under it: window.json, mail/, ai/, workspaces/ and the browser profile in
// WebView2/.

#include <functional>
#include <optional>
#include <string>

#include "base/error.h"

namespace bm::appdir {

// Name of the browser profile folder under the data folder.
inline constexpr const char* kProfileFolder = "WebView2";

// What resolution looks at, so every branch can be driven from a test.
struct Env {
  std::optional<std::string> localAppData;  // LOCALAPPDATA, nullopt when unset
  std::string configDir;                    // the user's configuration folder, "" if unknown
  // Renames a folder; returns 0 or the errno. Empty means ::rename.
  std::function<int(const std::string& from, const std::string& to)> rename;
};

// The user's configuration folder on Linux: $XDG_CONFIG_HOME when it is an
// absolute path, else <home>/.config, where home is $HOME when absolute, else
// the home folder of the user's account entry. "" when none of them is known.
std::string configDirFrom(const std::optional<std::string>& xdgConfigHome,
                          const std::optional<std::string>& home,
                          const std::optional<std::string>& accountHome);

// The environment of this process.
Env systemEnv();

// Resolves the data folder in env, moving a folder left by the program's
// former name into place the first time, and creating the folder. Fails only
// when there is no base folder at all (no LOCALAPPDATA and no configuration
// folder); a folder that cannot be created is left for the engines to report
// when they first touch it.
Result<std::string> resolveIn(const Env& env);

// resolveIn(systemEnv()), computed on the first call; every later call, from
// any thread, gets the same answer.
const Result<std::string>& Resolve();

// Creates path (and missing parents) readable by the owner only, and takes
// group and other access away from an existing real folder we own. Used for
// the browser profile, which holds the local accounts.
Status ensurePrivateDir(const std::string& path);

}  // namespace bm::appdir
