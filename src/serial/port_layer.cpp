#include "serial/port_layer.h"

#include "serial/tick_timer.h"

namespace zk {

namespace {

constexpr uint8_t kMsrCarrier = 0x80;
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;

// ---- No-device operations: every slot but 18 fails with 8905 -------------
void NoDevice(SerialContext& r) { r.serial.PortError = kPortNoDriver; }

void NdOpenConfigured(SerialContext& r, PortRecord*&, uint8_t, int32_t, uint8_t, uint8_t, uint8_t, uint16_t, uint16_t,
                      uint16_t) {
  NoDevice(r);
}
void NdOpen(SerialContext& r, PortRecord*&, uint8_t, uint16_t, uint16_t) { NoDevice(r); }
void NdClose(SerialContext& r, PortRecord*&) { NoDevice(r); }
void NdSetLineParams(SerialContext& r, PortRecord*, int32_t, uint8_t, uint8_t, uint8_t) { NoDevice(r); }
void NdGetLineParams(SerialContext& r, PortRecord*, int32_t&, uint8_t&, uint8_t&, uint8_t&, bool) { NoDevice(r); }
void NdSetModemLines(SerialContext& r, PortRecord*, bool, bool) { NoDevice(r); }
void NdGetModemLines(SerialContext& r, PortRecord*, bool&, bool&) { NoDevice(r); }
void NdReadChar(SerialContext& r, PortRecord*, uint8_t&) { NoDevice(r); }
void NdPeekAt(SerialContext& r, PortRecord*, uint8_t&, uint16_t) { NoDevice(r); }
void NdWriteChar(SerialContext& r, PortRecord*, uint8_t) { NoDevice(r); }
void NdPort(SerialContext& r, PortRecord*) { NoDevice(r); }
bool NdPortBool(SerialContext& r, PortRecord*) {
  NoDevice(r);
  return false;
}
uint8_t NdPortByte(SerialContext& r, PortRecord*) {
  NoDevice(r);
  return 0;
}
void NdPortFlag(SerialContext& r, PortRecord*, bool) { NoDevice(r); }
void NdSaveUart(SerialContext& r, PortRecord*, UartSavedState&) { NoDevice(r); }
void NdRestoreUart(SerialContext& r, PortRecord*, const UartSavedState&) { NoDevice(r); }
void NdSetFlow(SerialContext& r, PortRecord*, bool, uint16_t, uint16_t, uint16_t) { NoDevice(r); }
void NdFlowControl(SerialContext& r, PortRecord*, uint8_t, uint8_t, bool) { NoDevice(r); }
void NdBufferCounts(SerialContext& r, PortRecord*, uint16_t&, uint16_t&, uint16_t&, uint16_t&) { NoDevice(r); }
void NdFlush(SerialContext& r, PortRecord*, bool, bool) { NoDevice(r); }
void NdSetDefaults(SerialContext& r, uint8_t, uint16_t, uint8_t, uint8_t) { NoDevice(r); }

}  // namespace

void SerialLayerInit(SerialContext& r) {
  DeviceOps& d = r.serial.DeviceOps;
  d.PortOpenConfigured = &NdOpenConfigured;
  d.PortOpen = &NdOpen;
  d.PortClose = &NdClose;
  d.PortSetLineParams = &NdSetLineParams;
  d.PortGetLineParams = &NdGetLineParams;
  d.PortSetModemLines = &NdSetModemLines;
  d.PortGetModemLines = &NdGetModemLines;
  d.PortReadChar = &NdReadChar;
  d.PortPeekAt = &NdPeekAt;
  d.PortWriteChar = &NdWriteChar;
  d.PortStartSending = &NdPort;
  d.PortHasInput = &NdPortBool;
  d.PortCanWrite = &NdPortBool;
  d.PortSignalBreak = &NdPort;
  d.PortEnableIrq = &NdPortFlag;
  d.PortDisableIrq = &NdPortFlag;
  d.PortSaveUart = &NdSaveUart;
  d.PortRestoreUart = &NdRestoreUart;
  // Slot 18, PortReportError, is the driver's to fill before any port exists.
  d.PortLineStatus = &NdPortByte;
  d.PortModemStatus = &NdPortByte;
  d.PortSetHardwareFlow = &NdSetFlow;
  d.PortHardwareFlowState = &NdPortByte;
  d.PortSetSoftwareFlow = &NdSetFlow;
  d.PortSoftwareFlowState = &NdPortByte;
  d.PortSoftwareFlowControl = &NdFlowControl;
  d.PortBufferCounts = &NdBufferCounts;
  d.PortFlush = &NdFlush;
  d.PortSetDefaults = &NdSetDefaults;
  r.serial.PortSlots.fill(nullptr);
  r.serial.layerPrevExit = r.pc.ExitProc();
  r.pc.SetExitProc({&SerialLayerExit, &r});
}

void SerialLayerExit(void* run) {
  SerialContext& r = *static_cast<SerialContext*>(run);
  r.pc.SetExitProc(r.serial.layerPrevExit);
  for (PortRecord*& entry : r.serial.PortSlots) {
    if (!entry) continue;
    // Let what is still queued reach the caller (the farewell and the
    // closing lines) before the port goes.
    PortDrain(r, entry, kExitDrainTicks);
    if (entry && entry->closeProc) entry->closeProc(r, entry);
  }
}

// ---- The layer's own operations -------------------------------------------

uint16_t PortOutputFree(SerialContext& r, PortRecord* port) {
  uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
  PortBufferCounts(r, port, inFree, outFree, inUsed, outUsed);
  return outFree;
}

void PortDrain(SerialContext& r, PortRecord* port, uint16_t ticks) {
  uint16_t& err = r.serial.PortError;
  err = kPortOk;
  TickTimer timer;
  TimerStart(r, timer, ticks);
  while (err == kPortOk && port->outCount != 0) {
    if (TimerExpired(r, timer)) {
      err = kPortTimeout;
    } else if ((port->abortHook && port->abortHook(r)) || r.pc.stopRequest() == pc::StopRequest::AtOnce) {
      err = kPortAborted;  // the host wants the run over at once: nothing more is waited for
    }
  }
  uint16_t base = err % kPortReported;
  if (base == kPortTimeout || base == kPortAborted) PortReportError(r, port, base + kPortReported);
}

void PortSetDtr(SerialContext& r, PortRecord* port, bool on) { PortSetModemLines(r, port, on, port->mcrShadow & kMcrRts); }

void PortSetRts(SerialContext& r, PortRecord* port, bool on) { PortSetModemLines(r, port, port->mcrShadow & kMcrDtr, on); }

uint8_t PortTakeModemStatus(SerialContext& r, PortRecord* port, uint8_t keepMask) {
  bool prev = r.pc.DisableInterrupts();
  uint8_t status = port->msrShadow;
  port->msrShadow &= keepMask;
  r.pc.RestoreInterrupts(prev);
  return status;
}

bool PortCarrier(SerialContext& r, PortRecord* port) { return (PortTakeModemStatus(r, port, 0xFF) & kMsrCarrier) != 0; }

void PortClearOptions(SerialContext&, PortRecord* port, uint16_t bits) {
  port->options = static_cast<uint16_t>(port->options & ~(bits & ~kOptProtected));
}

void PortNoErrorHook(void*, uint16_t) {}

bool PortNeverAbort(SerialContext&) { return false; }

void PortReportError(SerialContext& r, PortRecord* port, uint16_t code) {
  r.serial.PortError = code;
  if (port && port->errorHook && port->errorHook != &PortNoErrorHook) port->errorHook(port->errorHookData, code);
}

// ---- Entry points through DeviceOps ----------------------------------------

void PortOpenConfigured(SerialContext& r, PortRecord*& port, uint8_t portNumber, int32_t baud, uint8_t parity,
                        uint8_t dataBits, uint8_t stopBits, uint16_t inSize, uint16_t outSize,
                        uint16_t options) {
  r.serial.DeviceOps.PortOpenConfigured(r, port, portNumber, baud, parity, dataBits, stopBits, inSize, outSize,
                                        options);
}
void PortOpen(SerialContext& r, PortRecord*& port, uint8_t portNumber, uint16_t inSize, uint16_t outSize) {
  r.serial.DeviceOps.PortOpen(r, port, portNumber, inSize, outSize);
}
void PortClose(SerialContext& r, PortRecord*& port) { r.serial.DeviceOps.PortClose(r, port); }
void PortSetLineParams(SerialContext& r, PortRecord* port, int32_t baud, uint8_t parity, uint8_t dataBits,
                       uint8_t stopBits) {
  r.serial.DeviceOps.PortSetLineParams(r, port, baud, parity, dataBits, stopBits);
}
void PortGetLineParams(SerialContext& r, PortRecord* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits,
                       uint8_t& stopBits, bool fromUart) {
  r.serial.DeviceOps.PortGetLineParams(r, port, baud, parity, dataBits, stopBits, fromUart);
}
void PortSetModemLines(SerialContext& r, PortRecord* port, bool dtr, bool rts) {
  r.serial.DeviceOps.PortSetModemLines(r, port, dtr, rts);
}
void PortGetModemLines(SerialContext& r, PortRecord* port, bool& dtr, bool& rts) {
  r.serial.DeviceOps.PortGetModemLines(r, port, dtr, rts);
}
void PortReadChar(SerialContext& r, PortRecord* port, uint8_t& c) { r.serial.DeviceOps.PortReadChar(r, port, c); }
void PortPeekAt(SerialContext& r, PortRecord* port, uint8_t& c, uint16_t position) {
  r.serial.DeviceOps.PortPeekAt(r, port, c, position);
}
void PortStartSending(SerialContext& r, PortRecord* port) { r.serial.DeviceOps.PortStartSending(r, port); }
bool PortHasInput(SerialContext& r, PortRecord* port) { return r.serial.DeviceOps.PortHasInput(r, port); }
bool PortCanWrite(SerialContext& r, PortRecord* port) { return r.serial.DeviceOps.PortCanWrite(r, port); }
void PortSignalBreak(SerialContext& r, PortRecord* port) { r.serial.DeviceOps.PortSignalBreak(r, port); }
void PortEnableIrq(SerialContext& r, PortRecord* port, bool hookVector) {
  r.serial.DeviceOps.PortEnableIrq(r, port, hookVector);
}
void PortDisableIrq(SerialContext& r, PortRecord* port, bool restoreVector) {
  r.serial.DeviceOps.PortDisableIrq(r, port, restoreVector);
}
void PortSaveUart(SerialContext& r, PortRecord* port, UartSavedState& state) {
  r.serial.DeviceOps.PortSaveUart(r, port, state);
}
void PortRestoreUart(SerialContext& r, PortRecord* port, const UartSavedState& state) {
  r.serial.DeviceOps.PortRestoreUart(r, port, state);
}
uint8_t PortLineStatus(SerialContext& r, PortRecord* port) { return r.serial.DeviceOps.PortLineStatus(r, port); }
uint8_t PortModemStatus(SerialContext& r, PortRecord* port) { return r.serial.DeviceOps.PortModemStatus(r, port); }
void PortSetHardwareFlow(SerialContext& r, PortRecord* port, bool enable, uint16_t stopAt, uint16_t resumeAt,
                         uint16_t flowOptions) {
  r.serial.DeviceOps.PortSetHardwareFlow(r, port, enable, stopAt, resumeAt, flowOptions);
}
uint8_t PortHardwareFlowState(SerialContext& r, PortRecord* port) {
  return r.serial.DeviceOps.PortHardwareFlowState(r, port);
}
void PortSetSoftwareFlow(SerialContext& r, PortRecord* port, bool enable, uint16_t stopAt, uint16_t resumeAt,
                         uint16_t flowOptions) {
  r.serial.DeviceOps.PortSetSoftwareFlow(r, port, enable, stopAt, resumeAt, flowOptions);
}
uint8_t PortSoftwareFlowState(SerialContext& r, PortRecord* port) {
  return r.serial.DeviceOps.PortSoftwareFlowState(r, port);
}
void PortSoftwareFlowControl(SerialContext& r, PortRecord* port, uint8_t xonChar, uint8_t xoffChar, bool resume) {
  r.serial.DeviceOps.PortSoftwareFlowControl(r, port, xonChar, xoffChar, resume);
}
void PortBufferCounts(SerialContext& r, PortRecord* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                      uint16_t& outUsed) {
  r.serial.DeviceOps.PortBufferCounts(r, port, inFree, outFree, inUsed, outUsed);
}
void PortFlush(SerialContext& r, PortRecord* port, bool flushInput, bool flushOutput) {
  r.serial.DeviceOps.PortFlush(r, port, flushInput, flushOutput);
}
void PortSetDefaults(SerialContext& r, uint8_t portNumber, uint16_t base, uint8_t irq, uint8_t vector) {
  r.serial.DeviceOps.PortSetDefaults(r, portNumber, base, irq, vector);
}

}  // namespace zk
