/*
 * Turns the tick readings kept in TermState into whole seconds and takes them from an allowance or
 * a limit. ElapsedSeconds does this for TimeLeft, IdleLeft and StatusRefreshLeft, which differ in
 * the reading they count from. Only NoteKeyActivity renews a reading here.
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

int32_t ElapsedSeconds(TermContext& r, int32_t reading) {
  const int64_t ticks = pc::TicksBetween(reading, r.pc.ReadTickCount());
  return static_cast<int32_t>(ticks * 5 / kTicksPerFiveSeconds);
}

int32_t TimeLeft(TermContext& r) {
  // Subtracted in 64 bits and clamped, so an allowance near the lowest int32_t cannot wrap round
  // to a large positive time.
  return Clamp32(int64_t{r.door.DoorInfo.SecondsLeft()} - ElapsedSeconds(r, r.term.RunStartTick));
}

int32_t IdleLeft(TermContext& r) {
  return kIdleLimitSeconds - ElapsedSeconds(r, r.term.LastKeyTick);
}

void NoteKeyActivity(TermContext& r) { r.term.LastKeyTick = static_cast<int32_t>(r.pc.ReadTickCount()); }

int32_t StatusRefreshLeft(TermContext& r) {
  return kStatusRefreshSeconds - ElapsedSeconds(r, r.term.StatusTick);
}

void AdjustTime(TermContext& r, int16_t delta) {
  DoorRecord& info = r.door.DoorInfo;
  info.SetSecondsLeft(Clamp32(int64_t{info.SecondsLeft()} + delta));
  if (info.StatusLineOnOn()) DrawStatusLine(r, kStatusPageTime);
}

}  // namespace zk
