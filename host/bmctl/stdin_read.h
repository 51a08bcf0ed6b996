#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace bm::bmctl {

// All of standard input, or nullopt when it is longer than maxBytes.
std::optional<std::string> readStdin(size_t maxBytes);

}  // namespace bm::bmctl
