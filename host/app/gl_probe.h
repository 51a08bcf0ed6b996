#pragma once
// Finds out what renders GL on this machine, for the compositing choice.
// The cheap answers come first: the environment, then whether a GPU device
// node exists at all; only when both leave the question open does it make a
// GL context (EGL, no window) and read its renderer.

#include <functional>
#include <optional>
#include <string>

#include "app/compositing.h"

namespace bm::gpu {

struct GlSources {
  std::function<std::optional<std::string>(const char* name)> env;
  std::function<bool()> gpuDevice;
  // What renders GL on the default device: Mesa's driver name ("iris",
  // "radeonsi", "swrast") where EGL tells it without a context, else
  // GL_RENDERER of a context; nullopt when GL can't be had.
  std::function<std::optional<std::string>()> renderer;
};

// Mesa's reading of its software switches.
bool forcesSoftware(const std::optional<std::string>& alwaysSoftware, const std::optional<std::string>& galliumDriver);

GlFacts probeGl(const GlSources& sources);

// The machine's own answers: getenv, /dev/dri and /dev/nvidiactl, libEGL
// loaded at run time (a machine without it just has no GL).
GlSources systemGlSources();

}  // namespace bm::gpu
