/*
 * `next64` builds on the virtual `fill`; `SystemRandom` fills from getrandom.
 */
#include "base/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace bm {

Result<uint64_t> RandomSource::next64() {
  uint8_t b[8];
  if (auto r = fill(b); !r) return std::unexpected(r.error());
  uint64_t v;
  // The eight bytes are copied in host byte order.
  std::memcpy(&v, b, sizeof v);
  return v;
}

Status SystemRandom::fill(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    // getrandom may return fewer bytes than asked or fail with EINTR, so the loop keeps going
    // until the span is full.
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(sysError(errno));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

SystemRandom& SystemRandom::instance() {
  // One shared instance, created on the first call.
  static SystemRandom r;
  return r;
}

}  // namespace bm
