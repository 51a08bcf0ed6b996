#pragma once
// Opening the TCP connection of a stream: every address of the name in
// turn, all within one time-out, cancellable.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "net/fd_wait.h"

namespace bm::net {

// "host:port", or "[host]:port" for an IPv6 literal: how messages name a peer.
std::string hostPort(std::string_view host, uint16_t port);

// A connected, non-blocking socket with keep-alive, or a Connect failure
// (Cancelled when `life` is cancelled first).
Result<int> connectTcp(const std::string& host, uint16_t port, SteadyTime deadline, const Context* life);

}  // namespace bm::net
