// Reading an edited line from whoever is typing, through the key loop: both
// sides see every accepted character, and a sysop key that takes over the
// screen (InputInterrupted) ends the input at once with what was typed.
#pragma once

#include <cstdint>

#include "platform/text.h"
#include "term/key_loop.h"
#include "term/term_context.h"

namespace zk {

inline constexpr uint8_t kKeyCtrlX = 24;
inline constexpr uint8_t kKeyEnter = 13;

// One key applied to the line: backspace, Ctrl-X and printable characters
// (32 to 255) up to maxLength, each echoed to both sides (as `mask` instead
// when one is given, for secrets); other keys do nothing.
Text EditLineKey(TermContext& r, const Text& line, uint8_t key, uint8_t maxLength, char mask = 0);
// Ends on Enter, which is echoed as CR LF.
Text ReadLine(TermContext& r, uint8_t maxLength);
// Ends on Enter, which is not echoed: the cursor stays after the text.
Text ReadField(TermContext& r, uint8_t maxLength);
// ReadLine for a secret: every character taken is shown as "*" on both sides.
Text ReadHiddenLine(TermContext& r, uint8_t maxLength);

}  // namespace zk
