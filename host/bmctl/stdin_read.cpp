#include "bmctl/stdin_read.h"

#include <unistd.h>

#include <cerrno>

namespace bm::bmctl {

std::optional<std::string> readStdin(size_t maxBytes) {
  std::string data;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (data.size() + static_cast<size_t>(n) > maxBytes) return std::nullopt;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

}  // namespace bm::bmctl
