// The caller's time, counted in whole seconds from the BIOS tick count: time
// left of the allowance (SecondsLeft of DoorInfo), seconds before the idle
// limit, and whether the once-a-second status refresh is due.
#pragma once

#include <cstdint>

#include "term/term_context.h"

namespace zk {

// The door counts 18.2 ticks to the second: 91 ticks are 5 seconds.
inline constexpr int64_t kTicksPerFiveSeconds = 91;
inline constexpr int32_t kIdleLimitSeconds = 300;
inline constexpr int32_t kStatusRefreshSeconds = 1;

// Whole seconds from a tick reading to now: the ticks divided by 18.2,
// truncated, computed exactly so that 273 ticks are 15 seconds and not 14.
// The BIOS count restarts at midnight, so the difference is taken modulo one
// day of ticks: a reading from before midnight is still in the past.
int32_t ElapsedSeconds(TermContext& r, int32_t reading);
// The allowance less the seconds since the run started.
int32_t TimeLeft(TermContext& r);
// Seconds before the idle limit; 0 or less: reached.
int32_t IdleLeft(TermContext& r);
// A key came: the idle limit counts from now.
void NoteKeyActivity(TermContext& r);
// 0 or less: the status refresh is due.
int32_t StatusRefreshLeft(TermContext& r);
// The same at a tick count read once for several of them (a pass of the key
// loop), with no further look at the clock.
int32_t ElapsedSecondsAt(int64_t now, int32_t reading);
int32_t TimeLeftAt(TermContext& r, int64_t now);
int32_t IdleLeftAt(TermContext& r, int64_t now);
void NoteKeyActivityAt(TermContext& r, int64_t now);
int32_t StatusRefreshLeftAt(TermContext& r, int64_t now);
// Adds delta seconds to the allowance; the status line's minutes follow when
// it is shown.
void AdjustTime(TermContext& r, int16_t delta);

}  // namespace zk
