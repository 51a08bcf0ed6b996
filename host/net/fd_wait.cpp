#include "net/fd_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace bm::net {

namespace {
// Context has no descriptor to poll on, so a wait looks at the cancellation
// this often: short enough that shutdown never feels it, long enough that an
// idle wait costs nothing.
constexpr std::chrono::milliseconds kTick{25};
}  // namespace

WaitEnd waitFd(int fd, short events, const std::function<std::optional<SteadyTime>()>& deadline,
               const Context* life) {
  for (;;) {
    if (life && life->cancelled()) return WaitEnd::Cancelled;
    auto now = std::chrono::steady_clock::now();
    auto until = deadline();
    if (life && life->deadline() && (!until || *life->deadline() < *until)) until = life->deadline();
    if (until && now >= *until) return WaitEnd::TimedOut;
    auto tick = kTick;
    if (until) tick = std::min(tick, std::chrono::ceil<std::chrono::milliseconds>(*until - now));
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(tick.count()));
    if (n > 0) return WaitEnd::Ready;
    // A failing poll (EINTR aside) means the descriptor is unusable; the
    // caller's next call on it says why.
    if (n < 0 && errno != EINTR) return WaitEnd::Ready;
  }
}

}  // namespace bm::net
