// The local ANSI interpreter: Print hands it every character, and it writes
// plain characters through the console and carries out cursor moves, erases,
// colours and cursor save/restore of ESC "[" sequences on the local screen.
// Its state lives in TermState across calls, so a sequence may be split over
// several Print calls. Anything outside the subset is dropped silently.
#pragma once

#include <cstdint>

#include "term/term_context.h"

namespace zk {

inline constexpr uint8_t kAnsiPlain = 0;
inline constexpr uint8_t kAnsiEscSeen = 1;
inline constexpr uint8_t kAnsiCollecting = 2;
inline constexpr std::size_t kAnsiParamsMax = 10;  // characters kept after ESC "["

// ANSI colour 0-7 to PC colour.
inline constexpr uint8_t kAnsiToPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AnsiFeed(TermContext& r, uint8_t c);
// Removes the first parameter from AnsiParams and gives its value; an empty
// parameter (or none) is 0.
int16_t AnsiNextParam(TermContext& r);

// Clears the output window and puts the tracked cursor at its top left;
// LineCount starts again. Shared by form feed, ESC[2J and "@CLS@".
void ClearOutputWindow(TermContext& r);

}  // namespace zk
