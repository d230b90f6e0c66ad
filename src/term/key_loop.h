// The key loop: GetKey is one pass over the caller's input and the local
// keyboard. It never waits for a key; every wait for input in the door is a
// loop around it, so it is also the door's heartbeat: it ends the run on
// carrier loss, time used up and inactivity, carries out the sysop's
// function keys, warns the caller two minutes before the end and refreshes
// the status line once a second.
#pragma once

#include <cstdint>

#include "term/term_context.h"

namespace zk {

// Scan codes of the sysop keys.
inline constexpr uint8_t kScanF1 = 0x3B;
inline constexpr uint8_t kScanF10 = 0x44;
inline constexpr uint8_t kScanUp = 0x48;
inline constexpr uint8_t kScanDown = 0x50;
inline constexpr uint8_t kScanLeft = 0x4B;
inline constexpr uint8_t kScanRight = 0x4D;
inline constexpr uint8_t kScanHome = 0x47;
inline constexpr uint8_t kScanEnd = 0x4F;
inline constexpr uint8_t kScanPgUp = 0x49;
inline constexpr uint8_t kScanPgDn = 0x51;
inline constexpr uint8_t kScanShiftF1 = 0x54;  // .. 0x5D Shift-F10: macros 0 to 9
inline constexpr uint8_t kScanCtrlF1 = 0x5E;   // .. 0x67 Ctrl-F10: macros 10 to 19
inline constexpr uint8_t kScanCtrlF10 = 0x67;
inline constexpr uint8_t kScanAltA = 0x1E;
inline constexpr uint8_t kScanAltS = 0x1F;
inline constexpr uint8_t kScanAltF = 0x21;
inline constexpr uint8_t kScanAltC = 0x2E;
inline constexpr uint8_t kScanAltQ = 0x10;
inline constexpr uint8_t kScanAltH = 0x23;
inline constexpr uint8_t kScanAltX = 0x2D;

inline constexpr uint8_t kKeyEsc = 27;
inline constexpr uint8_t kKeyBackspace = 8;
// What most callers' terminals send for their Backspace key; the key loop
// hands it on as kKeyBackspace, so every editor of the door takes it.
inline constexpr uint8_t kKeyCallerDelete = 127;
inline constexpr int16_t kTimeStepSeconds = 300;      // PgUp adds, PgDn takes away
inline constexpr int32_t kWarningSeconds = 120;       // the two-minute warning
inline constexpr int64_t kEscSequenceWaitNs = 500000000;  // longest wait for each character after ESC

// One pass. Returns the key (0 for none or a sysop key) and leaves
// CursorFlags, InputInterrupted and LastKeyLocal of TermState for the caller.
// Does not return when the pass ends the run.
uint8_t GetKey(TermContext& r);

// Passes of the key loop until one gives a key.
uint8_t WaitKey(TermContext& r);

// Carries out the sysop key with this scan code (others do nothing).
void SysopKey(TermContext& r, uint8_t scan);

// The pass's carrier test, also made by waits outside the key loop: ends
// the run when the caller has gone (a carrier loss) or when the host asks it
// to stop, as on a hang-up or stop signal (a carrier loss where a caller is
// on line, else a plain end). Does not return then.
void CheckCarrier(TermContext& r);

// The end of a run inside the key loop: the step the door installed in the
// context (its shutdown, DoorDone), then exit code 0.
[[noreturn]] void EndRunInKeyLoop(TermContext& r);

// The ends of the run that every wait keeps, also a wait for room to send:
// the carrier test above, time used up, the idle limit. Does not return when
// one is due.
void EndRunIfDue(TermContext& r);

}  // namespace zk
