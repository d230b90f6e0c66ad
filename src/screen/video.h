// Direct video output: writes straight into text-mode screen memory, waiting
// for the display's retrace on a CGA so that the writes cause no snow.
#pragma once

#include <cstdint>
#include <string_view>

#include "screen/screen_context.h"

namespace zk {

// Adapter types as DetectAdapter reports them.
inline constexpr uint8_t kAdapterMono = 0;
inline constexpr uint8_t kAdapterCga = 1;
inline constexpr uint8_t kAdapterEga = 2;
inline constexpr uint8_t kAdapterMcga = 3;
inline constexpr uint8_t kAdapterVga = 4;

inline constexpr uint8_t kMonoVideoMode = 7;
inline constexpr uint16_t kCgaStatusPort = 0x3DA;
inline constexpr uint8_t kRetraceAny = 0x01;       // horizontal or vertical retrace
inline constexpr uint8_t kRetraceVertical = 0x08;

void VideoInit(ScreenContext& r);
uint8_t DetectAdapter(ScreenContext& r);
uint8_t GetVideoMode(ScreenContext& r);
// Writes the text with one attribute from row, col (both from 1) onwards;
// cells run on across the end of a row. No wrap, scroll or cursor move.
void VideoWriteAt(ScreenContext& r, std::string_view text, uint8_t row, uint8_t col, uint8_t attr);

}  // namespace zk
