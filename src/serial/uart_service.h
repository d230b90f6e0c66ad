// The moving half of the UART driver: the interrupt handler that fills the
// input ring and feeds the transmitter from the output ring, the program
// side's ring operations, line and modem status, and hardware (DTR/RTS,
// CTS/DSR) and software (XON/XOFF) flow control.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "serial/port_record.h"
#include "serial/serial_context.h"
#include "serial/uart_ops.h"

namespace zk {

// Flow-control option bits of PortSetHardwareFlow.
inline constexpr uint16_t kFlowThrottleDtr = 0x01;
inline constexpr uint16_t kFlowThrottleRts = 0x02;
inline constexpr uint16_t kFlowWatchDsr = 0x04;
inline constexpr uint16_t kFlowWatchCts = 0x08;
inline constexpr uint16_t kFlowDtrLow = 0x10;
inline constexpr uint16_t kFlowRtsLow = 0x20;
inline constexpr uint16_t kFlowDsrLow = 0x40;
inline constexpr uint16_t kFlowCtsLow = 0x80;
// Software flow option bits (swFlow).
inline constexpr uint8_t kSwFlowSend = 0x01;
inline constexpr uint8_t kSwFlowObey = 0x02;
// Flow states.
inline constexpr uint8_t kFlowOff = 0;
inline constexpr uint8_t kFlowRunning = 1;
inline constexpr uint8_t kFlowSendHeld = 2;
inline constexpr uint8_t kFlowRemoteHeld = 3;
inline constexpr uint8_t kFlowBothHeld = 4;
// txBlocked values.
inline constexpr uint8_t kTxNotHeld = 0;
inline constexpr uint8_t kTxHeldByLines = 1;
inline constexpr uint8_t kTxHeldByXoff = 2;

inline constexpr uint8_t kNoChar = 0xFF;  // what a read or peek gives when nothing waits

namespace uart {

// The interrupt entry of unit 1 to 4; its context is the serial layer's
// SerialContext. Serves the port in PortSlots entry `Unit`.
template <int Unit>
void PortInterrupt(void* context);
// The body every entry runs for its port.
void PortInterruptBody(SerialContext& r, PortRecord* port);
// Interrupts disabled: sends the byte at outTail unless a watched modem line
// or a received XOFF holds the transmitter.
void TransmitNext(SerialContext& r, PortRecord* port);
// Waits for the holding register to empty and writes the byte, ahead of the ring.
void SendNow(SerialContext& r, PortRecord* port, uint8_t byte);

}  // namespace uart

}  // namespace zk
