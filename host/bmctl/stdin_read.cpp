/*
 * Reads all of standard input into a buffer that starts at 64 KiB and doubles, never past maxBytes
 * + 1 bytes. Reaching that extra byte proves the input is too large without reading the rest. Each
 * abandoned buffer is wiped, and so is the whole buffer on any failure.
 */
#include "bmctl/stdin_read.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace bm::bmctl {

Result<std::string> readStdin(size_t maxBytes) {
  std::string out(64 * 1024, '\0');
  size_t len = 0;
  for (;;) {
    if (len == out.size()) {
      if (out.size() > maxBytes) break;
      // Grow by hand so no copy of the input is left in a freed buffer.
      std::string bigger(std::min(out.size() * 2, maxBytes + 1), '\0');
      bigger.replace(0, len, out, 0, len);
      OPENSSL_cleanse(out.data(), out.size());
      out.swap(bigger);
    }
    ssize_t n = ::read(STDIN_FILENO, out.data() + len, out.size() - len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      OPENSSL_cleanse(out.data(), out.size());
      return fail(Error(code::io, "can't read the input: " + errnoText(errno)));
    }
    if (n == 0) break;
    len += static_cast<size_t>(n);
  }
  // Reading stops once len passes maxBytes, so this catches inputs over the limit; e.g. with
  // maxBytes 100000 the buffer grows 65536 → 100001, fills, and fails here.
  if (len > maxBytes) {
    OPENSSL_cleanse(out.data(), out.size());
    return fail(code::tooLarge, "the input is over the " + std::to_string(maxBytes >> 20) + " MB limit");
  }
  out.resize(len);
  return out;
}

}  // namespace bm::bmctl
