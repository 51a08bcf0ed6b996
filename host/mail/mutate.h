#pragma once
// A small in-process mutation driver for hostile-input tests. libFuzzer
// cannot build this code base (clang's library lacks std::expected here), so
// tests mutate seeds themselves: bit flips, splices, repeated and truncated
// tokens and long runs, from a fixed seed so a failure can be replayed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bm::mutate {

class Mutator {
 public:
  // `tokens` are the format's own words ("--", "<a", "=?", ...), which
  // reach deeper states than random bytes do.
  Mutator(uint64_t seed, std::vector<std::string> tokens);

  // One to four mutations of `base`; `other` is spliced in sometimes.
  std::string mutate(std::string_view base, std::string_view other);

  uint64_t next();
  size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }

 private:
  void once(std::string& s, std::string_view other);
  uint64_t state_;
  std::vector<std::string> tokens_;
};

struct RunReport {
  size_t inputs = 0;
  size_t largest = 0;
  // Processor time of the calling thread: what an input costs, whatever
  // else the machine is doing (a loaded machine stretches wall time
  // several-fold, never this).
  std::chrono::duration<double> slowest{0};
  std::string slowestInput;  // kept for the failure message
};

// Runs up to `count` mutated inputs (the seeds themselves first) through
// fn, stopping early when `budget` is spent.
// Seconds of processor time the calling thread has used so far.
double threadCpuSeconds();

RunReport run(std::span<const std::string> seeds, const std::function<void(std::string_view)>& fn,
              Mutator& m, size_t count, std::chrono::duration<double> budget);

}  // namespace bm::mutate
