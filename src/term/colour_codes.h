// @X colour codes: "@X" and two hexadecimal digits, background first. For the
// caller they become ANSI SGR sequences while GraphicsMode is "ANS"; locally
// they set CurrentAttr, and the text between them goes into screen memory
// through PrintDirect. "@CLS@" clears both screens, other @-words pass in
// capitals, and the character 1 (Ctrl-A) brings up the pause prompt.
#pragma once

#include <cstdint>

#include "platform/text.h"
#include "term/term_context.h"

namespace zk {

inline constexpr char kCtrlA = 1;

void PrintColour(TermContext& r, const Text& s);
// PrintColour of the text and "\r\n" (cut short beyond 253 characters).
void PrintColourLn(TermContext& r, const Text& s);

// The local hardware cursor, through the video BIOS (interrupt 10h).
void HideCursor(TermContext& r);
void ShowCursor(TermContext& r);
// Column and row from 1, in screen coordinates, on display page 0.
void PlaceCursor(TermContext& r, uint8_t col, uint8_t row);

}  // namespace zk
