/*
 * Times time-outs against the BIOS tick count, and measures once, by polling that count, how many
 * rounds of polls fit in a millisecond.
 */
#include "serial/tick_timer.h"

namespace zk {

namespace {

constexpr int kPollsPerPass = 24;
constexpr uint16_t kMaxPasses = 65535;
constexpr int kMsPerTick = 55;

int32_t TickNow(SerialContext& r) { return static_cast<int32_t>(r.pc.ReadTickCount()); }
// The counter's low word, as the calibration polls it.
uint16_t TickLowWord(SerialContext& r) { return static_cast<uint16_t>(r.pc.ReadTickCount()); }

}  // namespace

void TimerStart(SerialContext& r, TickTimer& timer, int32_t ticks) {
  if (ticks > pc::kTicksPerDay) ticks = pc::kTicksPerDay;
  timer.start = TickNow(r);
  timer.deadline = timer.start + ticks;
}

// Reaching the deadline is not yet expiry. A 100-tick timer started 40 ticks before midnight has a
// deadline of one day plus 60, so a count of 61 after midnight expires it.
bool TimerExpired(SerialContext& r, TickTimer timer) {
  int32_t now = TickNow(r);
  if (now > timer.deadline) return true;
  if (now >= timer.start) return false;
  // The count has passed midnight since the start.
  return now + pc::kTicksPerDay > timer.deadline;
}

void TimerInit(SerialContext& r) {
  r.pc.EnableInterrupts();
  r.serial.LoopsPerMs = kMaxPasses;
  const uint16_t first = TickLowWord(r);
  uint16_t t;
  // Starting on a tick edge makes the count below cover one whole tick.
  do t = TickLowWord(r);
  while (t == first);
  uint16_t passes = 0;
  bool changed = false;
  while (!changed && passes < r.serial.LoopsPerMs) {
    for (int i = 0; i < kPollsPerPass; ++i)
      if (TickLowWord(r) != t) {
        changed = true;
        break;
      }
    ++passes;
  }
  // 5500 passes in one tick give 100.
  r.serial.LoopsPerMs = static_cast<uint16_t>(passes / kMsPerTick);
}

}  // namespace zk
