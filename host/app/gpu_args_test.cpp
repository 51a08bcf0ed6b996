/*
 * Tests the safe-mode rule, the value built for the browser-arguments variable, and setBrowserArgs
 * against the real process environment. The last test sets both variables per case through EnvVar
 * and restores them afterwards, so no case leaks into the next or into other tests.
 */
#include "app/gpu_args.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace bm::gpu {
namespace {

using O = std::optional<std::string>;
using Args = std::vector<std::string>;

const Args kFast = {"--enable-gpu-rasterization", "--ignore-gpu-blocklist", "--force_high_performance_gpu"};
// The exact string browserArgsValue builds from kFast: each switch with a trailing space, then the
// feature switch.
const std::string kFastValue =
    "--enable-gpu-rasterization --ignore-gpu-blocklist --force_high_performance_gpu "
    "--disable-features=msSmartScreenProtection";

TEST(GpuArgs, SafeModeOnlyForExactSwitches) {
  struct Case {
    O env;
    Args argv;
    bool safe;
  };
  // Only an exact "1" or an exact "--safe-gpu" after the program name count: padding, "true",
  // "--safe-gpu=1", a case change and the switch in the program-name slot do not, and an empty
  // argv is not safe.
  const Case cases[] = {
      {std::nullopt, {"prog"}, false},
      {"1", {"prog"}, true},
      {"1 ", {"prog"}, false},
      {" 1", {"prog"}, false},
      {"true", {"prog"}, false},
      {"0", {"prog"}, false},
      {"", {"prog"}, false},
      {std::nullopt, {"prog", "--safe-gpu"}, true},
      {std::nullopt, {"prog", "a", "--safe-gpu", "b"}, true},
      {std::nullopt, {"--safe-gpu"}, false},
      {std::nullopt, {"--safe-gpu", "a"}, false},
      {std::nullopt, {"prog", "--safe-gpu=1"}, false},
      {std::nullopt, {"prog", "--SAFE-GPU"}, false},
      {std::nullopt, {}, false},
      {"0", {"prog", "--safe-gpu"}, true},
  };
  for (const auto& c : cases) {
    std::string label = c.env.value_or("<unset>") + " |";
    for (const auto& a : c.argv) label += " " + a;
    EXPECT_EQ(safeGpuMode(c.env, c.argv), c.safe) << label;
    // gpuArgs must agree with safeGpuMode on every row: empty when safe, the three switches
    // otherwise.
    EXPECT_EQ(gpuArgs(c.env, c.argv), c.safe ? Args{} : kFast) << label;
  }
}

TEST(BrowserArgsValue, UserValueWinsAndSafeModeAddsNothing) {
  struct Case {
    Args gpu;
    O user;
    O want;
  };
  const Case cases[] = {
      {kFast, std::nullopt, kFastValue},
      {kFast, "", kFastValue},
      {kFast, "--my-flag", std::nullopt},
      {kFast, " ", std::nullopt},
      {{}, std::nullopt, std::nullopt},
      {{}, "--my-flag", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(browserArgsValue(c.gpu, c.user), c.want) << c.gpu.size() << " " << c.user.value_or("<unset>");
}

// Sets or clears a variable for one case and puts the old value back.
class EnvVar {
 public:
  EnvVar(const char* name, const O& value) : name_(name) {
    // Saves the current value before changing it, so the destructor can put it back, or unset the
    // variable if it had none.
    if (const char* v = getenv(name)) old_ = v;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Keeps the caller's pointer, so the name must outlive the object; the tests pass string
  // constants.
  const char* name_;
  O old_;
};

TEST(SetBrowserArgs, PublishesToTheProcessEnvironment) {
  struct Case {
    O safeEnv;
    std::vector<const char*> argv;
    O before, after;  // the variable; nullopt: unset
    bool safe;
  };
  // Rows pair the variable before and after setBrowserArgs: a user value, even with odd spacing,
  // stays as it was, and an empty one is replaced unless safe mode adds nothing.
  const Case cases[] = {
      {std::nullopt, {"prog"}, std::nullopt, kFastValue, false},
      {"1", {"prog"}, std::nullopt, std::nullopt, true},
      {std::nullopt, {"prog", "--safe-gpu"}, std::nullopt, std::nullopt, true},
      {"1 ", {"prog"}, std::nullopt, kFastValue, false},
      {std::nullopt, {"prog"}, "  --mine  --two ", "  --mine  --two ", false},
      {"1", {"prog"}, "--mine", "--mine", true},
      {std::nullopt, {"prog"}, "", kFastValue, false},
      {"1", {"prog"}, "", "", true},
  };
  for (const auto& c : cases) {
    // Both guards are locals of the loop body, so they restore the variables in reverse order at
    // the end of each case.
    EnvVar safe(kSafeGpuVar, c.safeEnv);
    EnvVar user(kBrowserArgsVar, c.before);
    int argc = static_cast<int>(c.argv.size());
    std::string label = c.safeEnv.value_or("<unset>") + " | " + c.before.value_or("<unset>");
    EXPECT_EQ(safeGpuMode(argc, c.argv.data()), c.safe) << label;
    setBrowserArgs(argc, c.argv.data());
    const char* got = getenv(kBrowserArgsVar);
    EXPECT_EQ(got ? O(got) : std::nullopt, c.after) << label;
  }
}

}  // namespace
}  // namespace bm::gpu
