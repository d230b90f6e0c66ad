// Time-outs in BIOS timer ticks that survive midnight, when the tick count
// goes back to 0.
#pragma once

#include <cstdint>

#include "serial/serial_context.h"

namespace zk {

struct TickTimer {
  int32_t start = 0;
  int32_t deadline = 0;
};

// Runs the timer for the given ticks from now; more than a day is cut to one day.
void TimerStart(SerialContext& r, TickTimer& timer, int32_t ticks);
bool TimerExpired(SerialContext& r, TickTimer timer);
// Once at start, after the serial layer and the UART driver: calibrates
// LoopsPerMs against the tick.
void TimerInit(SerialContext& r);

}  // namespace zk
