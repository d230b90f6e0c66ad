/*
 * Turns BIOS tick readings into seconds left: each reader without "At" takes one fresh tick count
 * and hands it to its "At" twin, which subtracts the elapsed seconds from a limit.
 */
#include "term/time_accounting.h"

#include <algorithm>
#include <limits>

#include "term/status_line.h"

namespace zk {

namespace {

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

int32_t ElapsedSecondsAt(int64_t now, int32_t reading) {
  const int64_t ticks = pc::TicksBetween(reading, now);
  // Multiplying before dividing keeps the fraction until the one truncation: 90 ticks give 450 /
  // 91 = 4, 91 give 5.
  return static_cast<int32_t>(ticks * 5 / kTicksPerFiveSeconds);
}

int32_t TimeLeftAt(TermContext& r, int64_t now) {
  // Widened to 64 bits first, so an extreme allowance is pinned to the int32_t range instead of
  // overflowing.
  return Clamp32(int64_t{r.door.DoorInfo.SecondsLeft()} - ElapsedSecondsAt(now, r.term.RunStartTick));
}

int32_t IdleLeftAt(TermContext& r, int64_t now) {
  return kIdleLimitSeconds - ElapsedSecondsAt(now, r.term.LastKeyTick);
}

void NoteKeyActivityAt(TermContext& r, int64_t now) { r.term.LastKeyTick = static_cast<int32_t>(now); }

int32_t StatusRefreshLeftAt(TermContext& r, int64_t now) {
  // Reaches 0 at 19 ticks (95 / 91 = 1), not at 18 (90 / 91 = 0); StatusTick is only read here.
  return kStatusRefreshSeconds - ElapsedSecondsAt(now, r.term.StatusTick);
}

int32_t ElapsedSeconds(TermContext& r, int32_t reading) { return ElapsedSecondsAt(r.pc.ReadTickCount(), reading); }

int32_t TimeLeft(TermContext& r) { return TimeLeftAt(r, r.pc.ReadTickCount()); }

int32_t IdleLeft(TermContext& r) { return IdleLeftAt(r, r.pc.ReadTickCount()); }

void NoteKeyActivity(TermContext& r) { NoteKeyActivityAt(r, r.pc.ReadTickCount()); }

int32_t StatusRefreshLeft(TermContext& r) { return StatusRefreshLeftAt(r, r.pc.ReadTickCount()); }

void AdjustTime(TermContext& r, int16_t delta) {
  DoorRecord& info = r.door.DoorInfo;
  // A negative delta takes time away, and the result may fall below zero. Stored before the redraw
  // below.
  info.SetSecondsLeft(Clamp32(int64_t{info.SecondsLeft()} + delta));
  if (info.StatusLineOnOn()) DrawStatusLine(r, kStatusPageTime);
}

}  // namespace zk
