// The serial device layer: one PortRecord per open port, the DeviceOps table
// through which every operation reaches the driver, the last-error word
// PortError, the table of open ports and the exit step that closes them.
//
// The entry points below carry the operations' names and dispatch through
// DeviceOps; the rest are the layer's own operations built on them.
#pragma once

#include <cstdint>

#include "serial/port_record.h"
#include "serial/serial_context.h"
#include "serial/uart_service.h"

namespace zk {

// ---- PortError codes -------------------------------------------------------
inline constexpr uint16_t kPortOk = 0;
inline constexpr uint16_t kPortNoMemory = 8;        // no memory for the record or a ring
inline constexpr uint16_t kPortNoSlot = 2900;       // no free slot or interrupt unit
inline constexpr uint16_t kPortOverrun = 2901;      // reported as 12901
inline constexpr uint16_t kPortParity = 2902;       // reported as 12902
inline constexpr uint16_t kPortFraming = 2903;      // reported as 12903
inline constexpr uint16_t kPortInputLost = 2921;    // input ring was full; reported as 12921
inline constexpr uint16_t kPortOutputFull = 12921;  // output ring full, byte not queued
inline constexpr uint16_t kPortNoChar = 2922;       // nothing waiting; the hook is told 12922
inline constexpr uint16_t kPortTimeout = 2923;      // reported as 12923
inline constexpr uint16_t kPortAborted = 2926;      // reported as 12926
inline constexpr uint16_t kPortBadRingSize = 8901;
inline constexpr uint16_t kPortNoDriver = 8905;
inline constexpr uint16_t kPortNoUart = 8906;
inline constexpr uint16_t kPortBadFlowLevels = 18901;
inline constexpr uint16_t kPortBadBaud = 18903;
inline constexpr uint16_t kPortNoFlowOptions = 18904;
// A condition met while an operation works is reported as its base code
// plus this; callers that only care about the condition compare mod it.
inline constexpr uint16_t kPortReported = 10000;

// ---- Option bits of PortRecord::options ----------------------------------
inline constexpr uint16_t kOptRestoreUart = 0x0010;  // close puts back the whole saved state
inline constexpr uint16_t kOptDropLines = 0x0020;    // close writes 0 to MCR
inline constexpr uint16_t kOptRaiseLines = 0x0040;   // PortOpenConfigured raises DTR and RTS
inline constexpr uint16_t kOptSlavePic = 0x1000;     // IRQ on the second controller
inline constexpr uint16_t kOptProtected = kOptSlavePic;  // never cleared by PortClearOptions
inline constexpr uint16_t kOptDefault = 0x0077;

inline constexpr uint16_t kRingMin = 10;
inline constexpr uint16_t kRingMax = 65521;

// ---- Start-up and the exit step --------------------------------------------
// Fills DeviceOps with the no-device operations (all but slot 18), empties
// PortSlots and puts the layer's exit step at the head of the exit chain.
void SerialLayerInit(SerialContext& r);
// The exit step: hands the chain back to the step before it, then drains
// (for at most kExitDrainTicks) and closes every open port, slot 1 first.
void SerialLayerExit(void* run);
inline constexpr uint16_t kExitDrainTicks = 100;

// ---- The layer's own operations -------------------------------------------
uint16_t PortOutputFree(SerialContext& r, PortRecord* port);
// Waits until the output ring is empty, for at most the given ticks.
void PortDrain(SerialContext& r, PortRecord* port, uint16_t ticks);
void PortSetDtr(SerialContext& r, PortRecord* port, bool on);
void PortSetRts(SerialContext& r, PortRecord* port, bool on);
// msrShadow as it was; only the bits of keepMask stay in it.
uint8_t PortTakeModemStatus(SerialContext& r, PortRecord* port, uint8_t keepMask);
bool PortCarrier(SerialContext& r, PortRecord* port);
void PortClearOptions(SerialContext& r, PortRecord* port, uint16_t bits);
// Sets PortError to the code and tells the port's error hook. Slot 18.
void PortReportError(SerialContext& r, PortRecord* port, uint16_t code);

// The defaults a port's hooks get at open.
void PortNoErrorHook(void* data, uint16_t code);
bool PortNeverAbort(SerialContext& r);

// Allocation of records and rings: false when memory is short; the free
// does nothing for nil and leaves the pointer nil.
template <class T>
bool PortGetMem(SerialContext& r, T*& p, uint32_t size) {
  p = static_cast<T*>(r.pc.GetMem(size));
  return p != nullptr;
}
template <class T>
void PortFreeMem(SerialContext& r, T*& p, uint32_t size) {
  if (!p) return;
  r.pc.FreeMem(p, size);
  p = nullptr;
}

// ---- Entry points through DeviceOps ----------------------------------------
void PortOpenConfigured(SerialContext& r, PortRecord*& port, uint8_t portNumber, int32_t baud, uint8_t parity,
                        uint8_t dataBits, uint8_t stopBits, uint16_t inSize, uint16_t outSize,
                        uint16_t options);
void PortOpen(SerialContext& r, PortRecord*& port, uint8_t portNumber, uint16_t inSize, uint16_t outSize);
void PortClose(SerialContext& r, PortRecord*& port);
void PortSetLineParams(SerialContext& r, PortRecord* port, int32_t baud, uint8_t parity, uint8_t dataBits,
                       uint8_t stopBits);
void PortGetLineParams(SerialContext& r, PortRecord* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits,
                       uint8_t& stopBits, bool fromUart);
void PortSetModemLines(SerialContext& r, PortRecord* port, bool dtr, bool rts);
void PortGetModemLines(SerialContext& r, PortRecord* port, bool& dtr, bool& rts);
void PortReadChar(SerialContext& r, PortRecord* port, uint8_t& c);
void PortPeekAt(SerialContext& r, PortRecord* port, uint8_t& c, uint16_t position);
// PortWriteChar is the driver's own (serial/uart_service.h): the output
// pipeline queues its bytes straight into the ring.
void PortStartSending(SerialContext& r, PortRecord* port);
bool PortHasInput(SerialContext& r, PortRecord* port);
bool PortCanWrite(SerialContext& r, PortRecord* port);
void PortSignalBreak(SerialContext& r, PortRecord* port);
void PortEnableIrq(SerialContext& r, PortRecord* port, bool hookVector);
void PortDisableIrq(SerialContext& r, PortRecord* port, bool restoreVector);
void PortSaveUart(SerialContext& r, PortRecord* port, UartSavedState& state);
void PortRestoreUart(SerialContext& r, PortRecord* port, const UartSavedState& state);
uint8_t PortLineStatus(SerialContext& r, PortRecord* port);
uint8_t PortModemStatus(SerialContext& r, PortRecord* port);
void PortSetHardwareFlow(SerialContext& r, PortRecord* port, bool enable, uint16_t stopAt, uint16_t resumeAt,
                         uint16_t flowOptions);
uint8_t PortHardwareFlowState(SerialContext& r, PortRecord* port);
void PortSetSoftwareFlow(SerialContext& r, PortRecord* port, bool enable, uint16_t stopAt, uint16_t resumeAt,
                         uint16_t flowOptions);
uint8_t PortSoftwareFlowState(SerialContext& r, PortRecord* port);
void PortSoftwareFlowControl(SerialContext& r, PortRecord* port, uint8_t xonChar, uint8_t xoffChar, bool resume);
void PortBufferCounts(SerialContext& r, PortRecord* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                      uint16_t& outUsed);
void PortFlush(SerialContext& r, PortRecord* port, bool flushInput, bool flushOutput);
void PortSetDefaults(SerialContext& r, uint8_t portNumber, uint16_t base, uint8_t irq, uint8_t vector);

}  // namespace zk
