/*
 * Reads the wall clock once to place the start within the local day, then counts on monotonic
 * time.
 */
#include "platform/clock.h"

#include <ctime>

namespace zk::pc {

static int64_t MonoNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

RealClock::RealClock() : monoStart_(MonoNs()) {
  timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);
  time_t secs = wall.tv_sec;
  tm local{};
  localtime_r(&secs, &local);
  int64_t sinceMidnightNs =
      (static_cast<int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * kNsPerSecond +
      wall.tv_nsec;
  // One second after midnight is tick 18, about 11 ms into it. The modulus matters in the day's
  // last 2 ms, where NsToTick already reaches kTicksPerDay.
  startTick_ = NsToTick(sinceMidnightNs) % kTicksPerDay;
  // Phase within the current tick: tick boundaries stay where midnight puts them.
  originNs_ = sinceMidnightNs - TickToNs(NsToTick(sinceMidnightNs));
}

int64_t RealClock::NowNs() { return MonoNs() - monoStart_; }

}  // namespace zk::pc
