#pragma once
// A private network for test programs: a fresh network namespace whose only
// interface is its own loopback, so servers can bind 127.0.0.0/8 and ::1 on
// any port (80 and 443 included) and nothing the test does can reach the
// machine's real network or collide with another test program.

#include "base/error.h"

namespace bm::testing {

// Moves the calling process into a new network namespace and brings its
// loopback interface up. Call it first thing in main(), before any thread
// starts (a new user namespace, the fallback when the process may not make a
// network namespace on its own, requires a single-threaded caller).
Status enterPrivateNetwork();

}  // namespace bm::testing
