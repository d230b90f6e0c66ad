/*
 * Gives the serial layer its start-up state, its exit step and the port operations built on top of
 * a driver. SerialLayerInit points the DeviceOps slots at functions that fail with kPortNoDriver,
 * so a call made before a driver exists returns an error; a driver then overwrites the slots,
 * which is why it has to be installed after the layer. Calls by name go through that table, and
 * their outcome lands in the shared PortError word. At exit the layer walks PortSlots, draining
 * and closing what is still open.
 */
#include "serial/port_layer.h"

#include "platform/uart.h"
#include "serial/tick_timer.h"

namespace zk {

namespace {

// ---- No-device operations: every slot but 18 fails with 8905 -------------
template <typename Op>
struct NoDevice;
template <typename Result, typename... Params>
struct NoDevice<Result (*)(SerialContext&, Params...)> {
  // The arguments are ignored, so reference outputs keep what the caller put there; Result() gives
  // zero, false or, for a void slot, nothing.
  static Result Op(SerialContext& r, Params...) {
    r.serial.PortError = kPortNoDriver;
    return Result();
  }
};

}  // namespace

void SerialLayerInit(SerialContext& r) {
  DeviceOps& d = r.serial.DeviceOps;
  // Slot 18, PortReportError, is the driver's to fill before any port exists.
#define ZK_NO_DEVICE_Forward(name) d.name = &NoDevice<decltype(d.name)>::Op;
#define ZK_NO_DEVICE_Direct(name) d.name = &NoDevice<decltype(d.name)>::Op;
#define ZK_NO_DEVICE_Layer(name)
#define ZK_NO_DEVICE(kind, result, name, params, args) ZK_NO_DEVICE_##kind(name)
  ZK_DEVICE_OPS(ZK_NO_DEVICE)
#undef ZK_NO_DEVICE
#undef ZK_NO_DEVICE_Layer
#undef ZK_NO_DEVICE_Direct
#undef ZK_NO_DEVICE_Forward
  r.serial.PortSlots.fill(nullptr);
  // The old head has to be read before SetExitProc replaces it, or the steps behind this one are
  // lost.
  r.serial.layerPrevExit = r.pc.ExitProc();
  r.pc.SetExitProc({&SerialLayerExit, &r});
}

void SerialLayerExit(void* context) {
  SerialContext& r = *static_cast<SerialContext*>(context);
  r.pc.SetExitProc(r.serial.layerPrevExit);
  // A reference, not a copy: closeProc sets the slot entry itself to nil through it.
  for (PortRecord*& entry : r.serial.PortSlots) {
    if (!entry) continue;
    // Let what is still queued reach the caller (the farewell and the
    // closing lines) before the port goes.
    PortDrainWhileMoving(r, entry, kExitDrainTicks, kClosingDrainLimitTicks);
    // The drain can run the port's hooks, so the entry is tested again before use.
    if (entry && entry->closeProc) entry->closeProc(r, entry);
  }
}

// ---- The layer's own operations -------------------------------------------

uint16_t PortOutputFree(SerialContext& r, PortRecord* port) {
  uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
  PortBufferCounts(r, port, inFree, outFree, inUsed, outUsed);
  return outFree;
}

namespace {

// Waits for the output ring to empty. The stall timer starts again whenever
// the count has moved, unless stallTicks is the whole wait (restart false).
void DrainRing(SerialContext& r, PortRecord* port, uint16_t stallTicks, uint16_t limitTicks, bool restart) {
  // This is the shared word itself, so an error set by a hook during the wait ends the loop too.
  uint16_t& err = r.serial.PortError;
  err = kPortOk;
  TickTimer stall, limit;
  TimerStart(r, stall, stallTicks);
  TimerStart(r, limit, limitTicks);
  uint16_t last = port->outCount;
  while (err == kPortOk && port->outCount != 0) {
    if (restart && port->outCount != last) {
      last = port->outCount;
      TimerStart(r, stall, stallTicks);
    }
    if (TimerExpired(r, stall) || TimerExpired(r, limit)) {
      err = kPortTimeout;
    } else if ((port->abortHook && port->abortHook(r)) || r.pc.stopRequest() == pc::StopRequest::AtOnce) {
      err = kPortAborted;  // the host wants the run over at once: nothing more is waited for
    }
  }
  // Brings plain and already reported codes together: 2923 and 12923 both give 2923 and go out as
  // 12923, while 12901 gives 2901 and is not reported again.
  uint16_t base = err % kPortReported;
  if (base == kPortTimeout || base == kPortAborted) PortReportError(r, port, base + kPortReported);
}

}  // namespace

void PortDrain(SerialContext& r, PortRecord* port, uint16_t ticks) { DrainRing(r, port, ticks, ticks, false); }

void PortDrainWhileMoving(SerialContext& r, PortRecord* port, uint16_t stallTicks, uint16_t limitTicks) {
  DrainRing(r, port, stallTicks, limitTicks, true);
}

void PortSetDtr(SerialContext& r, PortRecord* port, bool on) {
  // The RTS state comes from the shadow, because PortSetModemLines writes both lines at once.
  PortSetModemLines(r, port, on, port->mcrShadow & pc::kMcrRts);
}

void PortSetRts(SerialContext& r, PortRecord* port, bool on) {
  PortSetModemLines(r, port, port->mcrShadow & pc::kMcrDtr, on);
}

uint8_t PortTakeModemStatus(SerialContext& r, PortRecord* port, uint8_t keepMask) {
  // The interrupt side may add change bits at any moment; one arriving between the read and the
  // mask would be wiped unseen.
  const pc::InterruptsOff off(r.pc);
  const uint8_t status = port->msrShadow;
  port->msrShadow &= keepMask;
  return status;
}

bool PortCarrier(SerialContext& r, PortRecord* port) {
  return (PortTakeModemStatus(r, port, 0xFF) & pc::kMsrDcd) != 0;
}

void PortClearOptions(SerialContext&, PortRecord* port, uint16_t bits) {
  // With options 0x1077 and bits 0x1010, the protected 0x1000 drops out of the request, 0x0010 is
  // cleared and 0x1067 remains.
  port->options = static_cast<uint16_t>(port->options & ~(bits & ~kOptProtected));
}

void PortNoErrorHook(void*, uint16_t) {}

bool PortNeverAbort(SerialContext&) { return false; }

void PortReportError(SerialContext& r, PortRecord* port, uint16_t code) {
  r.serial.PortError = code;
  if (port && port->errorHook && port->errorHook != &PortNoErrorHook) port->errorHook(port->errorHookData, code);
}

// ---- Entry points through DeviceOps ----------------------------------------

#define ZK_DEVICE_OP_ENTRY_Forward(result, name, params, args) \
  result name ZK_WITH_CONTEXT params { return r.serial.DeviceOps.name ZK_WITH_R args; }
#define ZK_DEVICE_OP_ENTRY_Direct(result, name, params, args)
#define ZK_DEVICE_OP_ENTRY_Layer(result, name, params, args)
#define ZK_DEVICE_OP_ENTRY(kind, result, name, params, args) \
  ZK_DEVICE_OP_ENTRY_##kind(result, name, params, args)
ZK_DEVICE_OPS(ZK_DEVICE_OP_ENTRY)
#undef ZK_DEVICE_OP_ENTRY
#undef ZK_DEVICE_OP_ENTRY_Layer
#undef ZK_DEVICE_OP_ENTRY_Direct
#undef ZK_DEVICE_OP_ENTRY_Forward

}  // namespace zk
