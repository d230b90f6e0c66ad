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
#include "serial/uart_ops.h"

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
// (PortDrainWhileMoving with kExitDrainTicks) and closes every open port,
// slot 1 first.
void SerialLayerExit(void* context);
inline constexpr uint16_t kExitDrainTicks = 100;
// The longest a closing drain waits in all, however steadily a slow line
// takes the output: about three minutes, so that a modem crawling along
// cannot hold the node for ever.
inline constexpr uint16_t kClosingDrainLimitTicks = 3276;

// ---- The layer's own operations -------------------------------------------
uint16_t PortOutputFree(SerialContext& r, PortRecord* port);
// Waits until the output ring is empty, for at most the given ticks.
void PortDrain(SerialContext& r, PortRecord* port, uint16_t ticks);
// The drain of a closing port: waits until the output ring is empty while
// it moves, giving up only once it has not moved for stallTicks, or after
// limitTicks in all. Ends and reports as PortDrain does.
void PortDrainWhileMoving(SerialContext& r, PortRecord* port, uint16_t stallTicks, uint16_t limitTicks);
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
// One per Forward slot of ZK_DEVICE_OPS: calls the slot's operation.
// PortWriteChar is the driver's own (serial/uart_ops.h): the output pipeline
// queues its bytes straight into the ring. PortReportError is the layer's
// own, above.
#define ZK_DEVICE_OP_ENTRY_Forward(result, name, params) result name ZK_WITH_CONTEXT params;
#define ZK_DEVICE_OP_ENTRY_Direct(result, name, params)
#define ZK_DEVICE_OP_ENTRY_Layer(result, name, params)
#define ZK_DEVICE_OP_ENTRY(kind, result, name, params, args) ZK_DEVICE_OP_ENTRY_##kind(result, name, params)
ZK_DEVICE_OPS(ZK_DEVICE_OP_ENTRY)
#undef ZK_DEVICE_OP_ENTRY
#undef ZK_DEVICE_OP_ENTRY_Layer
#undef ZK_DEVICE_OP_ENTRY_Direct
#undef ZK_DEVICE_OP_ENTRY_Forward

}  // namespace zk
