#pragma once
// Waiting on one socket without ever waiting past a deadline or a
// cancellation. The deadline is asked for again on every tick, so a
// deadline that another thread moves (arm, disarm, progress) takes effect
// during the wait, not only at its start.

#include <chrono>
#include <functional>
#include <optional>

#include "base/context.h"

namespace bm::net {

using SteadyTime = std::chrono::steady_clock::time_point;

enum class WaitEnd { Ready, TimedOut, Cancelled };

// Waits until fd shows one of `events` (or an error or hang-up, which the
// caller's next call reports). `deadline` returns nullopt for "no deadline".
WaitEnd waitFd(int fd, short events, const std::function<std::optional<SteadyTime>()>& deadline,
               const Context* life);

}  // namespace bm::net
