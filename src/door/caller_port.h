// The caller's serial port in a remote run: opened at door start-up at the
// caller's speed with DTR and RTS raised, drained and closed at shutdown,
// always so that the caller's connection survives for the BBS.
#pragma once

#include <cstdint>

#include "term/term_context.h"

namespace zk {

// Ring sizes of the first open and of the open the run keeps.
inline constexpr uint16_t kSetUpInRing = 2148;
inline constexpr uint16_t kSetUpOutRing = 4096;
inline constexpr uint16_t kCallerInRing = 1000;
inline constexpr uint16_t kCallerOutRing = 1000;
inline constexpr uint16_t kReleaseDrainTicks = 100;
// On a line with RTS/CTS flow control: RTS drops when a byte arrives with
// this many waiting in the input ring and rises when a read leaves fewer
// than the resume level; output is sent only while CTS is raised.
inline constexpr uint16_t kCallerFlowStopAt = 800;
inline constexpr uint16_t kCallerFlowResumeAt = 200;
// Options cleared so that a close neither puts back the UART's saved state
// nor drops DTR and RTS.
inline constexpr uint16_t kKeepLineOptions = 0x30;
inline constexpr uint8_t kFirstComPort = 1;
inline constexpr uint8_t kLastComPort = 8;

// Opens the port of ComPort with the BBS's base, IRQ and vector, readies
// it and reopens it with the caller's settings; or shows why it could not
// and ends the program with exit code 0.
void SetUpCallerPort(TermContext& r);
// Option bits 0x10 and 0x20 cleared, DTR and RTS raised.
void ReadyPort(TermContext& r);
// Closes the port and opens it again with the small rings and the caller's
// speed, with RTS/CTS flow control when the caller's line runs it.
void OpenPort(TermContext& r);
// Drains the output while it moves (giving up once it has stood still for
// 100 ticks, or after a few minutes in all) and closes the port, leaving DTR
// and RTS raised.
void ReleaseCallerPort(TermContext& r);

}  // namespace zk
