// The output pipeline: everything for the caller leaves through SendRemote,
// which queues it on the caller's port (unless the run is local) and copies
// it into the capture file while capture is on. The local screen shows the
// same text either through the ANSI interpreter at the console cursor
// (Print) or straight into screen memory at the tracked cursor (PrintDirect).
#pragma once

#include <cstdint>

#include "platform/text.h"
#include "term/term_context.h"

namespace zk {

// Backspace, blank, backspace: one character erased on a screen.
inline constexpr const char* kEraseOne = "\b \b";
inline constexpr uint8_t kStatusLineRows = 2;           // screen rows 1 and 2 belong to the status line

// To the caller's port and the capture file only. A backspace reaches the
// caller as backspace, space, backspace; the capture file gets the text as
// passed. Nothing is dropped: a full output ring waits for the line to take
// more for as long as the caller's side holds it, and the carrier, the time
// limit and the idle limit end the run in that wait as in the key loop.
void SendRemote(TermContext& r, const Text& s);
// SendRemote, then the local ANSI interpreter; the tracked cursor follows the
// console cursor.
void Print(TermContext& r, const Text& s);
// Print of the text and "\r\n" (cut short beyond 253 characters).
void PrintLn(TermContext& r, const Text& s);
// A line for the sysop alone: the text and "\r\n" through the local ANSI
// interpreter, on a line of its own (a line end first when the cursor is not
// at the start of one); nothing reaches the caller or the capture file.
void PrintLocalLn(TermContext& r, const Text& s);
// Erases count characters before the cursor on both sides.
void EraseChars(TermContext& r, uint8_t count);
// SendRemote, then the characters straight into screen memory at the tracked
// cursor in CurrentAttr: CR starts the next row, LF does nothing locally,
// backspace blanks the cell to the left; wraps at column 80 and scrolls the
// output window at the last row. The console cursor is not moved.
void PrintDirect(TermContext& r, const Text& s);

// A caller on the serial line: not a local run, and the port is open.
bool RemoteRun(TermContext& r);
// The first screen row of the output window: 3 while the status line is shown.
uint8_t WindowTopRow(TermContext& r);

}  // namespace zk
