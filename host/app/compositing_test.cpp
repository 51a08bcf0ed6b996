/*
 * Checks both decisions with fake inputs, so no test touches the real environment or GL. The first
 * test gives chooseCompositing a probe lambda that records whether it ran, and expects the probe
 * to be skipped only in safe mode. The second gives probeGl a GlSources whose callbacks answer
 * from a table and flag which costly questions were asked, so the cheap-first order is checked as
 * well as the facts returned.
 */
#include "app/compositing.h"

#include <gtest/gtest.h>

#include "app/gl_probe.h"

namespace bm::gpu {
namespace {

using O = std::optional<std::string>;
using Args = std::vector<std::string>;

// Builds facts for an environment that forces nothing; the renderer defaults to nullopt, which
// stands for GL that could not be had on the device.
GlFacts gl(bool device, O renderer = std::nullopt) { return {false, device, std::move(renderer)}; }
// Forced software ends the probe before the device question, so gpuDevice stays false here even
// where a device would exist.
const GlFacts kForced{true, false, std::nullopt};
const GlFacts kNone{false, false, std::nullopt};

TEST(Compositing, OnOnlyWithARealDriverOutsideSafeMode) {
  const GlFacts realGpu = gl(true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)");
  const GlFacts nvidia = gl(true, "NVIDIA GeForce RTX 3060/PCIe/SSE2");
  struct Case {
    const char* what;
    GlFacts facts;
    O env;
    Args argv;
    bool on;
    bool probed;
  };
  // Each row gives the facts the probe would return, the safe-mode variable and arguments, the
  // expected choice, and whether the probe must run; the last row shows that only the exact value
  // "1" turns safe mode on.
  const Case cases[] = {
      {"real driver", realGpu, std::nullopt, {"prog"}, true, true},
      {"proprietary driver", nvidia, std::nullopt, {"prog"}, true, true},
      {"llvmpipe", gl(true, "llvmpipe (LLVM 15.0.6, 256 bits)"), std::nullopt, {"prog"}, false, true},
      {"softpipe", gl(true, "softpipe"), std::nullopt, {"prog"}, false, true},
      {"old swrast name", gl(true, "Software Rasterizer"), std::nullopt, {"prog"}, false, true},
      {"GL unavailable on the device", gl(true), std::nullopt, {"prog"}, false, true},
      {"empty renderer", gl(true, ""), std::nullopt, {"prog"}, false, true},
      {"no GPU device", kNone, std::nullopt, {"prog"}, false, true},
      {"software forced by the environment", kForced, std::nullopt, {"prog"}, false, true},
      {"--safe-gpu", realGpu, std::nullopt, {"prog", "--safe-gpu"}, false, false},
      {"BRINDLEMOOR_SAFE_GPU=1", realGpu, "1", {"prog"}, false, false},
      {"BRINDLEMOOR_SAFE_GPU=true does not count", realGpu, "true", {"prog"}, true, true},
  };
  for (const auto& c : cases) {
    bool probed = false;
    // Captures probed and the case by reference, so each iteration starts with its own flag at
    // false.
    auto probe = [&] {
      probed = true;
      return c.facts;
    };
    EXPECT_EQ(chooseCompositing(c.env, c.argv, probe), c.on) << c.what;
    EXPECT_EQ(probed, c.probed) << c.what;
  }
}

TEST(GlProbe, AsksTheCostlyQuestionsOnlyWhenTheCheapOnesLeaveItOpen) {
  struct Case {
    const char* what;
    O alwaysSoftware, gallium;
    bool device;
    O renderer;
    GlFacts want;
    bool askedDevice, askedGl;
  };
  // The renderer "x" stands for any driver: it only shows that the value is passed through when
  // neither variable forces software.
  const Case cases[] = {
      {"device and a driver", {}, {}, true, "AMD Radeon RX 6600 (radeonsi)",
       gl(true, "AMD Radeon RX 6600 (radeonsi)"), true, true},
      {"no device: GL never asked", {}, {}, false, "llvmpipe", kNone, true, false},
      {"device without GL", {}, {}, true, std::nullopt, gl(true), true, true},
      {"LIBGL_ALWAYS_SOFTWARE=1", "1", {}, true, "x", kForced, false, false},
      {"LIBGL_ALWAYS_SOFTWARE=true", "true", {}, true, "x", kForced, false, false},
      {"LIBGL_ALWAYS_SOFTWARE=0", "0", {}, true, "x", gl(true, "x"), true, true},
      {"GALLIUM_DRIVER=llvmpipe", {}, "llvmpipe", true, "x", kForced, false, false},
      {"GALLIUM_DRIVER=iris", {}, "iris", true, "x", gl(true, "x"), true, true},
  };
  for (const auto& c : cases) {
    bool askedDevice = false, askedGl = false;
    // The env callback answers LIBGL_ALWAYS_SOFTWARE from one column and every other name from the
    // GALLIUM_DRIVER column; the comma expressions set a flag before returning the case's answer.
    GlSources sources{
        .env = [&](const char* name) { return std::string(name) == "LIBGL_ALWAYS_SOFTWARE" ? c.alwaysSoftware : c.gallium; },
        .gpuDevice = [&] { return askedDevice = true, c.device; },
        .renderer = [&] { return askedGl = true, c.renderer; },
    };
    GlFacts got = probeGl(sources);
    EXPECT_EQ(got.forcedSoftware, c.want.forcedSoftware) << c.what;
    EXPECT_EQ(got.gpuDevice, c.want.gpuDevice) << c.what;
    EXPECT_EQ(got.renderer, c.want.renderer) << c.what;
    EXPECT_EQ(askedDevice, c.askedDevice) << c.what;
    EXPECT_EQ(askedGl, c.askedGl) << c.what;
  }
}

}  // namespace
}  // namespace bm::gpu
