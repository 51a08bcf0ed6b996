#pragma once

#include <cstddef>
#include <string>

#include "base/error.h"

namespace bm::bmctl {

// All of standard input. Over maxBytes: too_large. Buffers left behind while
// growing are wiped, since the input may be a secret.
Result<std::string> readStdin(size_t maxBytes);

}  // namespace bm::bmctl
