// Hostile input through the composer's entries: mutated seeds, and fixed
// shapes built to hit quadratic paths. The bounds are generous (this runs
// under AddressSanitizer on a shared machine): they catch work that grows
// with the square of the input, not speed.

#include <gtest/gtest.h>

#include <chrono>

#include "mail/compose/fuzz_entries.h"
#include "mail/mutate.h"

namespace bm::mail {
namespace {

using Seconds = std::chrono::duration<double>;

std::vector<std::string> seedsFor(std::string_view entry) {
  if (entry == "base64") return {"aGVsbG8=", "data:image/png;base64,iVBO Rw0K\r\nGgo", "-_8", "YQ"};
  if (entry == "inline-images")
    return {"<img src=\"data:image/png;base64,iVBORw0K\"><img SRC = 'data:image/JPG;base64,iVBORw0K'>",
            "<p src=\"data:image/webp;base64,AAAA\" x='data:image/gif;base64,%%'>"};
  return {"Caf\xC3\xA9 <p>x</p>", "a@b, \"c\" <d@e>", "<m1@x> m2@y", "=?utf-8?q?a?= \r\n\t", std::string(100, 'x')};
}

TEST(ComposeHostile, MutatedInputs) {
  const std::vector<std::string> tokens = {"\r\n", "\n", "\r", std::string(1, '\0'), "=", "==", "-", "_", "+",
                                           "/",    "data:", ",", "src=", "\"", "'", "data:image/png;base64,",
                                           " ",    "@", "<", ">", "\xC3\xA9", "\xE2\x82", "=?utf-8?q?", "?="};
  for (const auto& e : compose_fuzz::entries()) {
    auto seeds = seedsFor(e.name);
    mutate::Mutator m(0xC0DE0000 + e.name.size(), tokens);
    auto report = mutate::run(seeds, e.fuzzOne, m, 1500, Seconds(2));
    EXPECT_GT(report.inputs, seeds.size()) << e.name;
    // Inputs stay under 150 KB: a second is already far beyond linear work,
    // and the margin keeps a busy machine's pauses from failing the run.
    EXPECT_LT(report.slowest.count(), 2.0) << e.name << " slowest input: " << report.slowestInput;
  }
}

std::string repeat(std::string_view s, size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += s;
  return out;
}

TEST(ComposeHostile, Shapes) {
  const std::pair<const char*, std::string> rows[] = {
      {"unclosed double-quoted sources", repeat("<img src=\"data:image/png;base64,AAAA", 1 << 18)},
      {"unclosed single-quoted sources", repeat("<img src='data:image/png;base64,AAAA", 1 << 18)},
      {"one source never closed", "src=\"data:image/png;base64," + repeat("A", 1 << 18)},
      {"many small images", repeat("<img src=\"data:image/png;base64,AAAA\">", 1 << 18)},
      {"src without a value", repeat("src src= src=' ", 1 << 18)},
      {"long runs without spaces", repeat("x", 1 << 18)},
      {"long runs of spaces", repeat(" ", 1 << 18)},
      {"many encoded-looking words", repeat("=?utf-8?q?\xC3\xA9?= ", 1 << 17)},
  };
  for (const auto& e : compose_fuzz::entries()) {
    for (const auto& [name, input] : rows) {
      auto t0 = std::chrono::steady_clock::now();
      e.fuzzOne(input);
      EXPECT_LT(Seconds(std::chrono::steady_clock::now() - t0).count(), 5.0) << e.name << ": " << name;
    }
  }
}

}  // namespace
}  // namespace bm::mail
