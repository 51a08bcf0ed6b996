/*
 * Turns n bytes from a RandomSource into unpadded lower-case Base32 by shifting each byte into a
 * bit buffer and emitting one character per five bits.
 */
#include "mail/compose/random_token.h"

#include <cstdint>
#include <vector>

namespace bm::mail {

Result<std::string> randomToken(size_t n, RandomSource& random) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  std::vector<uint8_t> bytes(n);
  if (auto r = random.fill(bytes); !r) return std::unexpected(r.error());
  std::string out;
  uint32_t bits = 0;
  int have = 0;
  for (uint8_t b : bytes) {
    bits = (bits << 8) | b;
    have += 8;
    while (have >= 5) {
      have -= 5;
      out += kAlphabet[(bits >> have) & 31];
    }
  }
  // Leftover bits, one to four, are zero-filled up to five; one byte leaves three bits and so
  // gives a second character.
  if (have > 0) out += kAlphabet[(bits << (5 - have)) & 31];
  return out;
}

}  // namespace bm::mail
