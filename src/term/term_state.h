// Terminal I/O's run-wide state: tracked cursor, ANSI interpreter, colour codes, key loop flags, time readings.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace zk {

struct TermState {
  // ---- Output pipeline ----
  // The tracked cursor, in screen coordinates (the status rows included).
  uint8_t CursorCol = 1;
  uint8_t CursorRow = 1;
  uint8_t ScreenRows = 25;  // the screen's last row, taken at start-up

  // ---- Local ANSI interpreter ----
  uint8_t AnsiState = 0;  // 0 plain text, 1 ESC seen, 2 collecting parameters
  Text AnsiParams;        // digits and ";" since ESC "[", at most kAnsiParamsMax
  uint8_t AnsiSavedCol = 0;  // console cursor saved by ESC[s, window coordinates;
  uint8_t AnsiSavedRow = 0;  // 0 until the first save

  // ---- Colour codes ----
  Text GraphicsMode = "ASC";  // "ANS" or "ASC"
  char LastBackground = 0;    // background digit last sent to the caller; 0 and ' ' match none
  uint8_t VisibleCount = 0;   // characters the latest PrintColour wrote
  uint8_t LineCount = 0;      // lines shown since the last page prompt

  // ---- Time accounting ----
  // Tick readings, taken by door start-up.
  int32_t RunStartTick = 0;
  int32_t StatusTick = 0;
  int32_t LastKeyTick = 0;
  bool TimeWarningShown = false;
};

}  // namespace zk
