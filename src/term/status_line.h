// The status line: screen rows 1 and 2, written straight into the colour text
// screen memory, about the caller. It is drawn in pages, each redrawing a
// fixed set of fields, so that a change rewrites only what it touches.
#pragma once

#include <cstdint>

#include "platform/screen_memory.h"
#include "platform/text.h"
#include "term/term_context.h"

namespace zk {

inline constexpr uint8_t kStatusPageFields = 1;    // every field
inline constexpr uint8_t kStatusPageTime = 3;      // time left and free memory
inline constexpr uint8_t kStatusPageBackdrop = 4;  // both rows blank in the status colours
inline constexpr uint8_t kStatusPageFlags = 5;     // the five flag letters
inline constexpr uint8_t kStatusPageHidden = 6;    // both rows black
inline constexpr uint16_t kStatusSegment = pc::kColourSegment;
inline constexpr uint8_t kPadMax = 49;  // widest field PadRight and PadLeft build

void DrawStatusLine(TermContext& r, uint8_t page);
// The same with the caller's time left already read (TimeLeft).
void DrawStatusLine(TermContext& r, uint8_t page, int32_t timeLeft);
// The characters of the text in consecutive cells of segment B800h from col,
// row (1-based) on, each with attribute bg * 16 + fg. No cursor move, no
// retrace wait, no stop at the row's end.
void WriteStatusText(TermContext& r, uint8_t col, uint8_t row, const Text& s, uint8_t fg, uint8_t bg);
// The time and memory fields that the status refresh draws show their
// values of now, the caller's time left given (a refresh would change
// nothing).
bool StatusFieldsCurrent(TermContext& r, int32_t timeLeft);
// Makes the output window rows 3 to ScreenRows while the status line is
// shown, else the whole screen, keeping the cursor's window position.
void RestoreWindow(TermContext& r);
// The text followed by blanks, cut to width (at most kPadMax blanks added).
Text PadRight(const Text& s, uint8_t width);
// Blanks and then the text, width characters; a longer text gives its first
// width characters.
Text PadLeft(const Text& s, uint8_t width);

}  // namespace zk
