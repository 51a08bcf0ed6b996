#pragma once
// Extra arguments for the browser view's engine. They are published through
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS before the view starts; safe-GPU mode
// (BRINDLEMOOR_SAFE_GPU=1 or --safe-gpu) is the way out for machines whose
// graphics drivers misbehave.

#include <optional>
#include <string>
#include <vector>

namespace bm::gpu {

inline constexpr const char* kSafeGpuVar = "BRINDLEMOOR_SAFE_GPU";
inline constexpr const char* kBrowserArgsVar = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

// Safe mode: the variable is exactly "1", or an argument after the program
// name is exactly "--safe-gpu".
bool safeGpuMode(const std::optional<std::string>& safeGpuEnv, const std::vector<std::string>& argv);
// The same for this process's environment and arguments.
bool safeGpuMode(int argc, const char* const* argv);

// Empty in safe mode, else the hardware-acceleration switches.
std::vector<std::string> gpuArgs(const std::optional<std::string>& safeGpuEnv,
                                 const std::vector<std::string>& argv);

// The value to give WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, or nullopt to
// leave it as it is: nothing is added in safe mode, and a value the user set
// themselves wins over ours.
std::optional<std::string> browserArgsValue(const std::vector<std::string>& gpu,
                                            const std::optional<std::string>& userValue);

// Applies browserArgsValue to this process's environment. Call it before any
// other thread exists: setenv is not safe against concurrent getenv.
void setBrowserArgs(int argc, const char* const* argv);

}  // namespace bm::gpu
