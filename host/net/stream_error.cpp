/*
 * Maps each StreamFailure to its code string through one table used in both directions.
 */
#include <array>
#include <utility>

#include "net/stream.h"

namespace bm::net {

namespace {
constexpr std::array<std::pair<StreamFailure, std::string_view>, 6> kCodes{{
    {StreamFailure::Connect, streamcode::connect},
    {StreamFailure::TimedOut, streamcode::timedOut},
    {StreamFailure::Closed, streamcode::closed},
    {StreamFailure::Tls, streamcode::tls},
    {StreamFailure::Certificate, streamcode::certificate},
    {StreamFailure::Cancelled, streamcode::cancelled},
}};
}  // namespace

Error streamError(StreamFailure kind, std::string_view message) {
  for (auto& [k, c] : kCodes)
    if (k == kind) return Error(c, message);
  // Only a kind missing from the table gets here, and it is given the closed code.
  return Error(streamcode::closed, message);
}

std::optional<StreamFailure> streamFailureOf(const Error& e) {
  // Walks the cause chain from the outer error inward; the first stream code found wins.
  for (const Error* at = &e; at; at = at->cause.get())
    for (auto& [k, c] : kCodes)
      if (at->code == c) return k;
  return std::nullopt;
}

}  // namespace bm::net
