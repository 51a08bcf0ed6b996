/*
 * Decides safe-GPU mode from BRINDLEMOOR_SAFE_GPU and the arguments, derives the acceleration
 * switches from it, and writes them into WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS unless the user
 * already set a non-empty value. The argc and argv overloads convert their input through envVar
 * and argList and reuse the vector versions.
 */
#include "app/gpu_args.h"

#include <stdlib.h>

namespace bm::gpu {
namespace {

std::optional<std::string> envVar(const char* name) {
  const char* v = getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::vector<std::string> argList(int argc, const char* const* argv) {
  std::vector<std::string> out;
  // A null argv or a null entry is skipped rather than read.
  for (int i = 0; argv && i < argc; ++i)
    if (argv[i]) out.emplace_back(argv[i]);
  return out;
}

}  // namespace

bool safeGpuMode(const std::optional<std::string>& safeGpuEnv, const std::vector<std::string>& argv) {
  if (safeGpuEnv == "1") return true;
  // Starts at 1 so the program name never counts, even when it is "--safe-gpu".
  for (size_t i = 1; i < argv.size(); ++i)
    if (argv[i] == "--safe-gpu") return true;
  return false;
}

bool safeGpuMode(int argc, const char* const* argv) {
  return safeGpuMode(envVar(kSafeGpuVar), argList(argc, argv));
}

std::vector<std::string> gpuArgs(const std::optional<std::string>& safeGpuEnv,
                                 const std::vector<std::string>& argv) {
  if (safeGpuMode(safeGpuEnv, argv)) return {};
  return {"--enable-gpu-rasterization", "--ignore-gpu-blocklist", "--force_high_performance_gpu"};
}

std::optional<std::string> browserArgsValue(const std::vector<std::string>& gpu,
                                            const std::optional<std::string>& userValue) {
  if (gpu.empty()) return std::nullopt;
  // An empty user value counts as unset and is replaced; a value of one space is kept.
  if (userValue && !userValue->empty()) return std::nullopt;
  std::string out;
  // Each switch is followed by a space, so the feature switch always ends the value.
  for (const auto& a : gpu) out += a + " ";
  out += "--disable-features=msSmartScreenProtection";
  return out;
}

void setBrowserArgs(int argc, const char* const* argv) {
  auto value = browserArgsValue(gpuArgs(envVar(kSafeGpuVar), argList(argc, argv)), envVar(kBrowserArgsVar));
  if (value) setenv(kBrowserArgsVar, value->c_str(), 1);
}

}  // namespace bm::gpu
