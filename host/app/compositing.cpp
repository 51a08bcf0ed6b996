/*
 * Decides whether compositing is accelerated: a safe-GPU request, forced software, no GPU device,
 * an unknown or empty renderer, or a renderer name containing a software word each choose false.
 * The two chooseCompositing overloads differ only in how the arguments reach safeGpuMode, and the
 * probe runs only when safe mode is off.
 */
#include "app/compositing.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "app/gpu_args.h"

namespace bm::gpu {

bool softwareRenderer(const std::string& renderer) {
  std::string lower(renderer);
  // Casting through unsigned char keeps tolower defined for bytes above 127.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // llvmpipe and softpipe are Mesa's; swrast its older name; "software"
  // covers Microsoft's and others' own wording.
  constexpr std::array kWords = {"llvmpipe", "softpipe", "swrast", "software"};
  return std::ranges::any_of(kWords, [&](const char* w) { return lower.find(w) != std::string::npos; });
}

bool acceleratedCompositing(const GlFacts& facts, bool safeGpu) {
  if (safeGpu || facts.forcedSoftware || !facts.gpuDevice) return false;
  return facts.renderer && !facts.renderer->empty() && !softwareRenderer(*facts.renderer);
}

bool chooseCompositing(const std::optional<std::string>& safeGpuEnv, const std::vector<std::string>& argv,
                       const std::function<GlFacts()>& probe) {
  if (safeGpuMode(safeGpuEnv, argv)) return false;
  return acceleratedCompositing(probe(), false);
}

bool chooseCompositing(int argc, const char* const* argv, const std::function<GlFacts()>& probe) {
  if (safeGpuMode(argc, argv)) return false;
  return acceleratedCompositing(probe(), false);
}

}  // namespace bm::gpu
