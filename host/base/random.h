#pragma once
// Injectable random source. The system one is cryptographic (getrandom).

#include <cstdint>
#include <span>

#include "base/error.h"

namespace bm {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual Status fill(std::span<uint8_t> out) = 0;
  Result<uint64_t> next64();
};

class SystemRandom final : public RandomSource {
 public:
  Status fill(std::span<uint8_t> out) override;
  static SystemRandom& instance();
};

}  // namespace bm
