/*
 * Generates mutated test inputs from one 64-bit state and drives them through a callback. Every
 * random choice (position, kind, length, repeat count) comes from below(), which draws from
 * next(), so the same seed and tokens replay the same inputs. run() first passes each seed to fn
 * and then mutations of randomly picked seeds. It stops after count inputs or once the wall-clock
 * budget is spent, and records the thread CPU time of each input.
 */
#include "mail/mutate.h"

#include <time.h>

#include <algorithm>

namespace bm::mutate {

Mutator::Mutator(uint64_t seed, std::vector<std::string> tokens)
    : state_(seed ? seed : 1), tokens_(std::move(tokens)) {
  // This keeps tokens_ non-empty, so the index drawn in case 5 is always valid.
  if (tokens_.empty()) tokens_.push_back("\n");
}

// SplitMix64: the same sequence on every machine and library.
uint64_t Mutator::next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

void Mutator::once(std::string& s, std::string_view other) {
  // at ranges from 0 to s.size() inclusive, so insertions can append. It is drawn before the kind,
  // so every call uses the same first draw.
  size_t at = below(s.size() + 1);
  switch (below(8)) {
    case 0:  // flip a bit
      // One of the eight bits of one byte is toggled.
      if (!s.empty()) s[below(s.size())] ^= static_cast<char>(1u << below(8));
      return;
    case 1: {  // an interesting byte
      static constexpr char kBytes[] = {'\0', '\r', '\n', '"', '<', '>', '=', '?', '\\', '\x80', '\xff'};
      if (!s.empty()) s[below(s.size())] = kBytes[below(sizeof kBytes)];
      return;
    }
    case 2:  // cut a range out
      // The length is at most s.size() - at, so the erase stays in bounds. When at equals the
      // size, nothing is erased.
      s.erase(at, below(s.size() - at + 1));
      return;
    case 3:  // truncate
      s.resize(at);
      return;
    case 4: {  // repeat a range
      // Up to 64 bytes are repeated up to 256 times, adding at most 16,384 bytes.
      size_t len = std::min<size_t>(below(s.size() - at + 1), 64);
      std::string piece = s.substr(at, len);
      size_t times = 1 + below(256);
      // At the end of the string the piece is empty and nothing is inserted.
      for (size_t i = 0; i < times && !piece.empty(); ++i) s.insert(at, piece);
      return;
    }
    case 5: {  // a token, maybe many times
      const std::string& t = tokens_[below(tokens_.size())];
      // One draw in four repeats the token 1 to 2000 times; otherwise it is inserted once.
      size_t times = below(4) == 0 ? 1 + below(2000) : 1;
      std::string run;
      for (size_t i = 0; i < times; ++i) run += t;
      s.insert(at, run);
      return;
    }
    case 6: {  // a long run of one byte
      // Up to 65,536 copies of one byte, whose value is the low 8 bits of a fresh draw.
      s.insert(at, 1 + below(1 << 16), static_cast<char>(next()));
      return;
    }
    default: {  // splice in part of another input
      if (other.empty()) return;
      size_t from = below(other.size());
      s.insert(at, other.substr(from, below(other.size() - from + 1)));
      return;
    }
  }
}

std::string Mutator::mutate(std::string_view base, std::string_view other) {
  std::string s(base);
  // The 1 to 4 mutations are applied in turn to the same copy, so later ones work on the results
  // of earlier ones.
  for (size_t n = 1 + below(4); n > 0; --n) once(s, other);
  return s;
}

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

RunReport run(std::span<const std::string> seeds, const std::function<void(std::string_view)>& fn,
              Mutator& m, size_t count, std::chrono::duration<double> budget) {
  using Clock = std::chrono::steady_clock;
  RunReport r;
  auto start = Clock::now();
  auto one = [&](const std::string& input) {
    double t0 = threadCpuSeconds();
    fn(input);
    std::chrono::duration<double> spent(threadCpuSeconds() - t0);
    ++r.inputs;
    r.largest = std::max(r.largest, input.size());
    if (spent > r.slowest) {
      r.slowest = spent;
      // Only the first 200 bytes are kept, which keeps the failure message short.
      r.slowestInput = input.substr(0, 200);
    }
  };
  // Seeds always run, even when count is 0 or the budget is already spent.
  for (const auto& s : seeds) one(s);
  // The budget is checked before each mutated input, so the last input can run past it. With no
  // seeds there is nothing to mutate.
  for (size_t i = 0; i < count && Clock::now() - start < budget && !seeds.empty(); ++i) {
    // base and other are drawn independently and may be the same seed.
    const std::string& base = seeds[m.below(seeds.size())];
    const std::string& other = seeds[m.below(seeds.size())];
    one(m.mutate(base, other));
  }
  return r;
}

}  // namespace bm::mutate
