// Terminal I/O's run-wide state: tracked cursor, ANSI interpreter, colour codes, key loop flags, time readings.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace zk {

struct TermState {
  // The tracked cursor, in screen coordinates (the status rows included).
  uint8_t CursorCol = 1;
  uint8_t CursorRow = 1;
  uint8_t ScreenRows = 25;  // the screen's last row, taken at start-up
  Text GraphicsMode = "ASC";  // "ANS" or "ASC"

  // Tick readings of the time accounting, taken by door start-up.
  int32_t RunStartTick = 0;
  int32_t StatusTick = 0;
  int32_t LastKeyTick = 0;
  bool TimeWarningShown = false;
};

}  // namespace zk
