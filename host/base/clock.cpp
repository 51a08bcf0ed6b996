/*
 * The system clock gives wall time in ms from system_clock, a sleep of zero or less returns at
 * once, and instance() hands out one shared object.
 */
#include "base/clock.h"

#include <thread>

namespace bm {

int64_t SystemClock::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void SystemClock::sleepMs(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

SystemClock& SystemClock::instance() {
  static SystemClock c;
  return c;
}

}  // namespace bm
