#pragma once

#include <string>

#include "base/error.h"
#include "base/random.h"

namespace bm::mail {

// n random bytes in lower-case Base32 (RFC 4648 alphabet, no padding):
// 10 bytes give 16 characters, 12 give 20, 15 give 24.
Result<std::string> randomToken(size_t n, RandomSource& random);

}  // namespace bm::mail
