#pragma once
// Whether the web view composites its layers with GL. Compositing through a
// software renderer costs more than drawing without it (a scrolled list
// drops to a few frames a second), so on Linux "the default" means: on when
// a real GPU driver renders GL, off when GL is software-rendered, missing,
// or the user asked for safe-GPU mode.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bm::gpu {

// What the machine answered about GL, gathered cheapest first: a question
// left unasked stays empty.
struct GlFacts {
  // The environment forces Mesa's software renderer (LIBGL_ALWAYS_SOFTWARE,
  // or GALLIUM_DRIVER naming a software driver).
  bool forcedSoftware = false;
  // A GPU device node exists (/dev/dri/renderD*, or the NVIDIA driver's).
  bool gpuDevice = false;
  // GL_RENDERER of a context on that device; empty when GL could not be had
  // or was not asked for.
  std::optional<std::string> renderer;
};

// True for renderer strings of Mesa's CPU rasterisers and of other software
// implementations.
bool softwareRenderer(const std::string& renderer);

// The pure rule: compositing on only with a real renderer on a GPU device.
bool acceleratedCompositing(const GlFacts& facts, bool safeGpu);

// The rule for this start: the probe runs only when safe mode leaves the
// question open, so a safe start never touches GL.
bool chooseCompositing(const std::optional<std::string>& safeGpuEnv, const std::vector<std::string>& argv,
                       const std::function<GlFacts()>& probe);
// The same for this process's environment and arguments.
bool chooseCompositing(int argc, const char* const* argv, const std::function<GlFacts()>& probe);

}  // namespace bm::gpu
