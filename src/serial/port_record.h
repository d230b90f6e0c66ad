// One open serial port: the record the open allocates and the close frees.
// The program holds a pointer to it (nil while the port is closed); the
// interrupt side changes its counts, ring positions, shadows and flags at
// any moment, so the program changes those only with interrupts disabled.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace zk {

struct SerialContext;
struct PortRecord;

// The UART's state and interrupt vector as the open found them.
struct UartSavedState {
  uint8_t ier = 0;
  uint8_t mcr = 0;
  uint8_t lcr = 0;
  uint8_t dll = 0;
  uint8_t dlm = 0;
  uint8_t fifo = 0;     // IIR as it read with the FIFO state in bits 7-6
  pc::Isr oldVector;  // the port's vector before the driver hooked it
};

using PortCloseProc = void (*)(SerialContext& r, PortRecord*& port);
using PortErrorHook = void (*)(void* data, uint16_t code);
using PortAbortHook = bool (*)(SerialContext& r);

struct PortRecord {
  uint16_t base = 0;  // UART registers at base+0 .. base+7
  uint16_t options = 0;
  uint16_t inSize = 0;
  uint16_t inCount = 0;
  uint16_t outSize = 0;
  uint16_t outCount = 0;
  uint16_t lostCount = 0;  // received bytes dropped on a full input ring, not yet reported
  uint16_t swStopAt = 0;
  uint16_t swResumeAt = 0;
  uint16_t hwStopAt = 0;
  uint16_t hwResumeAt = 0;
  int32_t baud = 0;
  uint8_t* inBuf = nullptr;
  uint8_t* inHead = nullptr;  // interrupt side writes here
  uint8_t* inTail = nullptr;  // program side reads here
  uint8_t* inEnd = nullptr;
  uint8_t* outBuf = nullptr;
  uint8_t* outHead = nullptr;  // program side writes here
  uint8_t* outTail = nullptr;  // interrupt side reads here
  uint8_t* outEnd = nullptr;
  uint8_t portIndex = 0;  // 0 is the first serial port
  uint8_t vector = 0;
  uint8_t irq = 0;
  uint8_t ierShadow = 0;
  uint8_t slot = 0;  // PortSlots entry, 1 to 36
  uint8_t unit = 0;  // interrupt unit, 1 to 4
  uint8_t msrShadow = 0;  // change bits kept until a reader clears them
  uint8_t mcrShadow = 0;
  uint8_t lsrShadow = 0;  // line status collected by the interrupt side
  uint8_t lcrShadow = 0;
  uint8_t swFlow = 0;  // bit 0 send XOFF/XON, bit 1 obey XOFF/XON
  bool txPaused = false;
  bool xoffSent = false;
  uint8_t xonChar = 0x11;
  uint8_t xoffChar = 0x13;
  bool breakSeen = false;
  bool txIdle = true;  // no transmit-empty interrupt is coming
  bool threArmed = false;
  bool noScratchUart = false;
  uint8_t parity = 0;  // 0 None, 1 Odd, 2 Even, 3 Mark, 4 Space
  uint8_t dataBits = 8;
  uint8_t stopBits = 1;
  uint8_t txBlocked = 0;  // 0 not held, 1 by modem status, 2 by a received XOFF
  uint8_t hwTxLevels = 0;
  uint8_t hwTxLines = 0;
  uint8_t hwRxLevels = 0;
  uint8_t hwRxLines = 0;
  bool rxThrottled = false;
  PortCloseProc closeProc = nullptr;
  PortErrorHook errorHook = nullptr;
  void* errorHookData = nullptr;
  PortAbortHook abortHook = nullptr;
  UartSavedState savedUart;
};

}  // namespace zk
