/*
 * Drives 8250-family UARTs behind the DeviceOps table: it finds the chip, sets its line and modem
 * registers, and connects it to the interrupt controller. An open probes the UART, saves its
 * state, claims a slot and an interrupt unit, fills the record and enables interrupts last; a
 * close silences the UART, puts the old state or vector back and then frees the record. Shadow
 * copies of the registers in PortRecord are shared with the interrupt side, so code that switches
 * registers or updates those copies on a live port mostly runs with interrupts disabled.
 * UartDriverInit has to follow SerialLayerInit, which would otherwise overwrite the installed
 * operations.
 */
#include "serial/uart_driver.h"

#include <new>

#include "serial/port_layer.h"
#include "serial/uart_service.h"

namespace zk {

namespace {

// Parity code 0 to 4 ("None", "Odd", "Even", "Mark", "Space") as LCR bits.
constexpr uint8_t kParityLcrBits[] = {0x00, 0x08, 0x18, 0x28, 0x38};
constexpr uint8_t kLcrTwoStopBits = 0x04;
// LCR bits 5-3 back to the parity code: 0, 2, 4, 6 are no parity.
constexpr uint8_t kLcrParityCode[] = {0, 1, 0, 2, 0, 3, 0, 4};

constexpr uint8_t kBiosModelLimit = 0xFC;
constexpr uint8_t kSubmodelInvalid = 0x80;

// The fixed sets for port numbers 2 and 3: base, IRQ, vector.
struct PortSet {
  uint16_t base;
  uint8_t irq;
  uint8_t vector;
};
constexpr PortSet kPs2Set[2] = {{0x3220, 3, 0x0B}, {0x3228, 3, 0x0B}};
constexpr PortSet kStandardSet[2] = {{0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}};

uint8_t Rd(SerialContext& r, uint16_t base, uint16_t reg) {
  return r.pc.In(static_cast<uint16_t>(base + reg));
}
void Wr(SerialContext& r, uint16_t base, uint16_t reg, uint8_t v) {
  r.pc.Out(static_cast<uint16_t>(base + reg), v);
}

// Reads LSR, MSR, RBR and IIR so that no old condition stays pending.
void DiscardPending(SerialContext& r, uint16_t base) {
  // The values are dropped on purpose: on these UARTs the read itself clears the condition.
  Rd(r, base, pc::kUartLsr);
  Rd(r, base, pc::kUartMsr);
  Rd(r, base, pc::kUartRbr);
  Rd(r, base, pc::kUartIir);
}

// Overwrites the table entries for port number 2 or 3, the two values it accepts. Values given
// through PortSetDefaults for these ports therefore survive an open only when Com34Mode is none of
// the three listed modes.
void ApplyCom34Set(SerialContext& r, uint8_t portNumber) {
  const PortSet* set = nullptr;
  switch (r.serial.Com34Mode) {
    case kCom34Ps2: set = kPs2Set; break;
    case kCom34Standard: set = kStandardSet; break;
    case kCom34Auto: set = uart::IsPs2Machine(r) ? kPs2Set : kStandardSet; break;
    default: return;
  }
  const PortSet& s = set[portNumber - 2];
  r.serial.PortBaseTable[portNumber] = s.base;
  r.serial.PortIrqTable[portNumber] = s.irq;
  r.serial.PortVectorTable[portNumber] = s.vector;
}

// Frees what an open allocated; each piece only if it was.
void FreePort(SerialContext& r, PortRecord*& rec, uint8_t*& inBuf, uint16_t inSize, uint8_t*& outBuf,
              uint16_t outSize) {
  // The record goes last, because ReleasePort passes references to the buffer pointers inside it.
  PortFreeMem(r, inBuf, inSize);
  PortFreeMem(r, outBuf, outSize);
  PortFreeMem(r, rec, sizeof(PortRecord));
}

// Gives back the slot, the unit, the rings and the record; port becomes nil.
void ReleasePort(SerialContext& r, PortRecord*& port) {
  PortRecord* rec = port;
  // Copied out now, since the record is gone by the time the slot is cleared.
  uint8_t slot = rec->slot;
  if (rec->unit >= 1 && rec->unit <= kPortUnitCount) r.serial.PortUnits[rec->unit - 1] = false;
  FreePort(r, rec, rec->inBuf, rec->inSize, rec->outBuf, rec->outSize);
  port = nullptr;
  if (slot >= 1 && slot <= kPortSlotCount) r.serial.PortSlots[slot - 1] = nullptr;
}

void DriverExit(void* context) {
  SerialContext& r = *static_cast<SerialContext*>(context);
  // Ports are not closed here; this step just unhooks itself, and the layer's exit step does the
  // closing.
  r.pc.SetExitProc(r.serial.driverPrevExit);
}

// Finds the mask register and bit of an IRQ: IRQ 4 gives bit 0x10 on the first controller, IRQ 10
// gives bit 0x04 on the second.
void PicMaskFor(uint8_t irq, uint16_t& maskPort, uint8_t& bit) {
  if (irq < 8) {
    maskPort = pc::kPic1Data;
    bit = static_cast<uint8_t>(1u << irq);
  } else {
    maskPort = pc::kPic2Data;
    bit = static_cast<uint8_t>(1u << ((irq - 8) & 7));
  }
}

}  // namespace

void UartDriverInit(SerialContext& r) {
  DeviceOps& d = r.serial.DeviceOps;
// The uart:: prefix matters: the plain name is the layer's entry point, which calls through this
// same slot and would recurse without end.
#define ZK_INSTALL_Forward(name) d.name = &uart::name;
#define ZK_INSTALL_Direct(name) d.name = &uart::name;
#define ZK_INSTALL_Layer(name) d.name = &name;
#define ZK_INSTALL(kind, result, name, params, args) ZK_INSTALL_##kind(name)
  ZK_DEVICE_OPS(ZK_INSTALL)
#undef ZK_INSTALL
#undef ZK_INSTALL_Layer
#undef ZK_INSTALL_Direct
#undef ZK_INSTALL_Forward
  r.serial.driverPrevExit = r.pc.ExitProc();
  r.pc.SetExitProc({&DriverExit, &r});
  // Entry k - 1 serves unit k, matching the index PortEnableIrq uses when it hooks the vector.
  r.serial.PortIsrTable = {pc::Isr{&uart::PortInterrupt<1>, &r}, pc::Isr{&uart::PortInterrupt<2>, &r},
                           pc::Isr{&uart::PortInterrupt<3>, &r}, pc::Isr{&uart::PortInterrupt<4>, &r}};
  r.serial.PortUnits.fill(false);
}

namespace uart {

// A zero argument leaves that table entry as it is. A port already open keeps its base and vector,
// but PortEnableIrq reads the IRQ from the table again.
void PortSetDefaults(SerialContext& r, uint8_t portNumber, uint16_t base, uint8_t irq, uint8_t vector) {
  r.serial.PortError = kPortOk;
  if (portNumber >= kPortTableSize) return;  // the tables hold port numbers 0 to 7
  if (base != 0) r.serial.PortBaseTable[portNumber] = base;
  if (irq != 0) r.serial.PortIrqTable[portNumber] = irq;
  if (vector != 0) r.serial.PortVectorTable[portNumber] = vector;
}

bool UartAnswers(SerialContext& r, uint16_t base) {
  uint8_t ier = Rd(r, base, pc::kUartIer);
  // The bits tested here and in the next two reads are zero on an 8250-family part. An empty
  // address that reads 0xFF fails at once, before anything has been written to it.
  if (ier & 0xF0) return false;
  if (Rd(r, base, pc::kUartIir) & 0x30) return false;
  if (Rd(r, base, pc::kUartMcr) & 0xE0) return false;
  Wr(r, base, pc::kUartIer, 0);
  bool holdsZero = Rd(r, base, pc::kUartIer) == 0;
  // The old value goes back whether or not the test passed.
  Wr(r, base, pc::kUartIer, ier);
  return holdsZero;
}

void PortOpen(SerialContext& r, PortRecord*& port, uint8_t portNumber, uint16_t inSize, uint16_t outSize) {
  uint16_t& err = r.serial.PortError;
  err = kPortOk;
  // Stays nil until the last line, so a failed open never hands out a half-built record.
  port = nullptr;
  if (inSize < kRingMin || inSize > kRingMax || outSize < kRingMin || outSize > kRingMax) {
    err = kPortBadRingSize;
    return;
  }
  PortRecord* rec = nullptr;
  uint8_t* inBuf = nullptr;
  uint8_t* outBuf = nullptr;
  // Frees whatever has been allocated so far, but knows nothing of slots and units. Any failure
  // that uses it must therefore come before those are claimed.
  auto undo = [&](uint16_t code) {
    err = code;
    FreePort(r, rec, inBuf, inSize, outBuf, outSize);
  };
  if (!PortGetMem(r, rec, sizeof(PortRecord))) return undo(kPortNoMemory);
  // GetMem returns raw storage; constructing the record gives the fields their defaults, among
  // them the nil pointers and zero counts.
  new (rec) PortRecord{};
  if (!PortGetMem(r, inBuf, inSize) || !PortGetMem(r, outBuf, outSize)) return undo(kPortNoMemory);
  // A port number outside the tables has no UART the driver could find.
  if (portNumber >= kPortTableSize) return undo(kPortNoUart);

  // Must come before the base and vector are read from the tables below.
  if (portNumber == 2 || portNumber == 3) ApplyCom34Set(r, portNumber);
  rec->base = r.serial.PortBaseTable[portNumber];
  rec->vector = r.serial.PortVectorTable[portNumber];
  rec->portIndex = portNumber;
  if (!UartAnswers(r, rec->base)) return undo(kPortNoUart);
  // Taken before the driver reprograms the UART or hooks the vector, so that a close can put both
  // back.
  SaveUartState(r, rec->base, rec->savedUart);

  int slot = 0, unit = 0;
  for (int s = 1; s <= kPortSlotCount && !slot; ++s)
    if (!r.serial.PortSlots[s - 1]) slot = s;
  // Units are searched only once a slot is found. With four units, a fifth open port fails with
  // kPortNoSlot even though slots remain.
  for (int u = 1; u <= kPortUnitCount && slot && !unit; ++u)
    if (!r.serial.PortUnits[u - 1]) unit = u;
  if (!slot || !unit) return undo(kPortNoSlot);
  r.serial.PortUnits[unit - 1] = true;
  r.serial.PortSlots[slot - 1] = rec;
  rec->slot = static_cast<uint8_t>(slot);
  rec->unit = static_cast<uint8_t>(unit);

  rec->options = kOptDefault;
  rec->inSize = inSize;
  rec->outSize = outSize;
  // Head and tail together with a count of 0 mean an empty ring.
  rec->inBuf = rec->inHead = rec->inTail = inBuf;
  rec->inEnd = inBuf + inSize;
  rec->outBuf = rec->outHead = rec->outTail = outBuf;
  rec->outEnd = outBuf + outSize;
  rec->closeProc = &uart::PortClose;
  rec->errorHook = &PortNoErrorHook;
  rec->errorHookData = nullptr;
  rec->abortHook = &PortNeverAbort;

  // No presence test is needed, as UartAnswers has already passed.
  rec->noScratchUart = DetectUart(r, rec->base, false) == kUart8250;
  int32_t baud;
  uint8_t parity, dataBits, stopBits;
  // Called for its effect on the record, which takes over the rate and frame the UART has now; the
  // local results are not used.
  uart::PortGetLineParams(r, rec, baud, parity, dataBits, stopBits, true);
  rec->lcrShadow = 0;
  bool dtr, rts;
  // Loads mcrShadow from the UART. PortDisableIrq writes that shadow back, so without this step
  // DTR and RTS would drop during the open.
  uart::PortGetModemLines(r, rec, dtr, rts);
  // PortDisableIrq masks the line named in the record, so the IRQ has to be set first.
  rec->irq = r.serial.PortIrqTable[portNumber];
  uart::PortDisableIrq(r, rec, false);
  uart::PortEnableIrq(r, rec, true);
  port = rec;
}

void PortOpenConfigured(SerialContext& r, PortRecord*& port, uint8_t portNumber, int32_t baud, uint8_t parity,
                        uint8_t dataBits, uint8_t stopBits, uint16_t inSize, uint16_t outSize,
                        uint16_t options) {
  uart::PortOpen(r, port, portNumber, inSize, outSize);
  if (r.serial.PortError != kPortOk) return;
  uart::PortSetLineParams(r, port, baud, parity, dataBits, stopBits);
  if (r.serial.PortError != kPortOk) {
    // Neither this call nor ReleasePort touches PortError, so the caller still sees why the line
    // parameters were refused.
    uart::PortDisableIrq(r, port, true);
    ReleasePort(r, port);
    return;
  }
  // The caller's options replace the defaults, but the controller bit set by PortEnableIrq has to
  // be carried over.
  port->options = static_cast<uint16_t>(options | (port->options & kOptSlavePic));
  bool raise = (port->options & kOptRaiseLines) != 0;
  // Without kOptRaiseLines this actively drops both lines.
  uart::PortSetModemLines(r, port, raise, raise);
}

void PortClose(SerialContext& r, PortRecord*& port) {
  r.serial.PortError = kPortOk;
  if (!port) return;
  PortRecord* p = port;
  // The vector is left alone here because both branches below put it back.
  uart::PortDisableIrq(r, p, false);
  if (p->options & kOptRestoreUart) {
    RestoreUartState(r, p->base, p->savedUart);
  } else {
    if (p->savedUart.oldVector) r.pc.SetIntVec(p->vector, p->savedUart.oldVector);
    p->mcrShadow &= static_cast<uint8_t>(~pc::kMcrOut2);
    Wr(r, p->base, pc::kUartMcr, p->mcrShadow);
  }
  // Comes after the restore, which writes the saved MCR and would raise the lines again. With
  // kOptDefault both options are set, so MCR ends at 0.
  if (p->options & kOptDropLines) Wr(r, p->base, pc::kUartMcr, 0);
  DiscardPending(r, p->base);
  ReleasePort(r, port);
}

// A baud of 0 keeps the current rate and changes only the frame. A rate out of range is reported
// before any register is written.
void PortSetLineParams(SerialContext& r, PortRecord* port, int32_t baud, uint8_t parity, uint8_t dataBits,
                       uint8_t stopBits) {
  r.serial.PortError = kPortOk;
  const uint16_t base = port->base;
  if (baud != 0) {
    if (baud < kBaudMin || baud > kBaudMax) {
      PortReportError(r, port, kPortBadBaud);
      return;
    }
    uint16_t divisor = static_cast<uint16_t>(kDivisorBase / baud);
    {
      // While DLAB is set, the data and IER addresses reach the divisor instead, so an interrupt
      // routine running now would read or write the wrong registers.
      const pc::InterruptsOff off(r.pc);
      Wr(r, base, pc::kUartLcr, pc::kLcrDlab);
      Wr(r, base, pc::kUartDll, static_cast<uint8_t>(divisor & 0xFF));
      Wr(r, base, pc::kUartDlm, static_cast<uint8_t>(divisor >> 8));
      // The shadow carries no DLAB bit, so this write also switches back to the normal registers.
      Wr(r, base, pc::kUartLcr, port->lcrShadow);
    }
    port->baud = baud;
  }
  // Eight data bits, no parity and one stop bit give 0x03; seven, even and one give 0x18 | 0x02 =
  // 0x1A. A parity code of 5 or more sets no parity bits.
  port->lcrShadow = static_cast<uint8_t>((parity < 5 ? kParityLcrBits[parity] : 0) | ((dataBits - 5) & 3) |
                                         (stopBits == 2 ? kLcrTwoStopBits : 0));
  Wr(r, base, pc::kUartLcr, port->lcrShadow);
  port->parity = parity;
  port->dataBits = dataBits;
  port->stopBits = stopBits;
  if (baud != 0) {
    // After a rate change, the status goes into the shadows, and the reads below discard a byte or
    // interrupt left from the old rate.
    port->lsrShadow = Rd(r, base, pc::kUartLsr);
    port->msrShadow = Rd(r, base, pc::kUartMsr);
    Rd(r, base, pc::kUartRbr);
    Rd(r, base, pc::kUartIir);
  }
}

void PortGetLineParams(SerialContext& r, PortRecord* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits,
                       uint8_t& stopBits, bool fromUart) {
  r.serial.PortError = kPortOk;
  if (fromUart) {
    const uint16_t base = port->base;
    uint8_t lcr = 0, dll = 0, dlm = 0;
    {
      const pc::InterruptsOff off(r.pc);
      // Gives the transmitter time to finish before the divisor registers are switched in. The
      // count bounds the wait, since interrupts are off.
      for (int i = 0; i < kTxEmptyReads; ++i)
        if (Rd(r, base, pc::kUartLsr) & pc::kLsrTemt) break;
      lcr = Rd(r, base, pc::kUartLcr);
      Wr(r, base, pc::kUartLcr, pc::kLcrDlab);
      dll = Rd(r, base, pc::kUartDll);
      dlm = Rd(r, base, pc::kUartDlm);
      Wr(r, base, pc::kUartLcr, lcr);
    }
    int32_t divisor = dlm * 256 + dll;
    // A divisor of 0 would divide by zero, so it is treated as 1.
    port->baud = divisor == 0 ? kDivisorBase : kDivisorBase / divisor;
    port->dataBits = static_cast<uint8_t>((lcr & 3) + 5);
    port->stopBits = (lcr & kLcrTwoStopBits) ? 2 : 1;
    // For LCR 0x1A the index is 3, which gives code 2, Even; the lines above gave 7 data bits and
    // 1 stop bit.
    port->parity = kLcrParityCode[(lcr >> 3) & 7];
  }
  baud = port->baud;
  parity = port->parity;
  dataBits = port->dataBits;
  stopBits = port->stopBits;
}

void PortSetModemLines(SerialContext& r, PortRecord* port, bool dtr, bool rts) {
  r.serial.PortError = kPortOk;
  const pc::InterruptsOff off(r.pc);
  // Built afresh rather than from the old shadow. OUT2 must stay set, as on a PC it lets the
  // UART's interrupt through to the controller.
  port->mcrShadow = static_cast<uint8_t>(pc::kMcrOut2 | (dtr ? pc::kMcrDtr : 0) | (rts ? pc::kMcrRts : 0));
  Wr(r, port->base, pc::kUartMcr, port->mcrShadow);
}

void PortGetModemLines(SerialContext& r, PortRecord* port, bool& dtr, bool& rts) {
  r.serial.PortError = kPortOk;
  uint8_t mcr = 0;
  {
    const pc::InterruptsOff off(r.pc);
    mcr = Rd(r, port->base, pc::kUartMcr);
    port->mcrShadow = mcr;
  }
  dtr = (mcr & pc::kMcrDtr) != 0;
  rts = (mcr & pc::kMcrRts) != 0;
}

void PortEnableIrq(SerialContext& r, PortRecord* port, bool hookVector) {
  const uint16_t base = port->base;
  const pc::InterruptsOff off(r.pc);
  port->ierShadow = kIerReceiveSide;
  Wr(r, base, pc::kUartIer, 0);
  Wr(r, base, pc::kUartIer, port->ierShadow);
  port->lsrShadow = Rd(r, base, pc::kUartLsr);
  port->msrShadow = Rd(r, base, pc::kUartMsr);
  Rd(r, base, pc::kUartRbr);
  Rd(r, base, pc::kUartIir);
  // Read again from the table, so a changed IRQ default takes effect here.
  port->irq = r.serial.PortIrqTable[port->portIndex];
  uint16_t maskPort;
  uint8_t bit;
  PicMaskFor(port->irq, maskPort, bit);
  if (port->irq < 8)
    port->options &= static_cast<uint16_t>(~kOptSlavePic);
  else
    port->options |= kOptSlavePic;
  if (hookVector && port->unit >= 1 && port->unit <= kPortUnitCount)
    r.pc.SetIntVec(port->vector, r.serial.PortIsrTable[port->unit - 1]);
  // A cleared mask bit enables the line; the other lines keep their state.
  r.pc.Out(maskPort, static_cast<uint8_t>(r.pc.In(maskPort) & ~bit));
  // IRQ 8 to 15 reach the processor through the cascade input of the first controller, so that has
  // to be open as well.
  if (port->irq >= 8) r.pc.Out(pc::kPic1Data, static_cast<uint8_t>(r.pc.In(pc::kPic1Data) & ~kPicCascadeBit));
  port->mcrShadow = static_cast<uint8_t>(Rd(r, base, pc::kUartMcr) | pc::kMcrOut2);
  Wr(r, base, pc::kUartMcr, port->mcrShadow);
  // With just the receive-side interrupts enabled, no transmit-empty interrupt is on its way, and
  // the flags have to say so.
  port->txIdle = true;
  port->threArmed = false;
}

void PortDisableIrq(SerialContext& r, PortRecord* port, bool restoreVector) {
  const uint16_t base = port->base;
  const pc::InterruptsOff off(r.pc);
  // Works from the shadow, not the register, so mcrShadow must already reflect the UART.
  port->mcrShadow &= static_cast<uint8_t>(~pc::kMcrOut2);
  Wr(r, base, pc::kUartMcr, port->mcrShadow);
  Wr(r, base, pc::kUartIer, 0);
  DiscardPending(r, base);
  uint16_t maskPort;
  uint8_t bit;
  PicMaskFor(port->irq, maskPort, bit);
  // IRQ 2 carries the second controller: it stays unmasked.
  if (!(maskPort == pc::kPic1Data && bit == kPicCascadeBit))
    r.pc.Out(maskPort, static_cast<uint8_t>(r.pc.In(maskPort) | bit));
  if (restoreVector && port->savedUart.oldVector) r.pc.SetIntVec(port->vector, port->savedUart.oldVector);
}

void SaveUartState(SerialContext& r, uint16_t base, UartSavedState& s) {
  s.ier = Rd(r, base, pc::kUartIer);
  s.mcr = Rd(r, base, pc::kUartMcr);
  s.lcr = Rd(r, base, pc::kUartLcr);
  {
    const pc::InterruptsOff off(r.pc);
    Wr(r, base, pc::kUartLcr, static_cast<uint8_t>(s.lcr | pc::kLcrDlab));
    s.dll = Rd(r, base, pc::kUartDll);
    s.dlm = Rd(r, base, pc::kUartDlm);
    Wr(r, base, pc::kUartLcr, s.lcr);
  }
  // IIR shows the FIFO state in its top bits; for other chips fifo stays 0.
  if (DetectUart(r, base, false) == kUart16550A) s.fifo = Rd(r, base, pc::kUartIir);
  for (int n = 0; n < kPortTableSize; ++n)
    if (r.serial.PortBaseTable[n] == base) {
      // Only the base is known here, so the vector comes from the first table entry that has it.
      // If none matches, oldVector stays empty and no vector is put back later.
      s.oldVector = r.pc.GetIntVec(r.serial.PortVectorTable[n]);
      break;
    }
}

void RestoreUartState(SerialContext& r, uint16_t base, const UartSavedState& s) {
  // IER shares its address with the high divisor byte, so it is written before DLAB is set below.
  Wr(r, base, pc::kUartIer, s.ier);
  Wr(r, base, pc::kUartMcr, s.mcr);
  {
    const pc::InterruptsOff off(r.pc);
    Wr(r, base, pc::kUartLcr, static_cast<uint8_t>(s.lcr | pc::kLcrDlab));
    Wr(r, base, pc::kUartDll, s.dll);
    Wr(r, base, pc::kUartDlm, s.dlm);
    Wr(r, base, pc::kUartLcr, s.lcr);
  }
  if (DetectUart(r, base, false) == kUart16550A) {
    // IIR tells that the FIFO was on but not its trigger level, so it comes back with level 8.
    if ((s.fifo & pc::kIirFifoOn) == pc::kIirFifoOn)
      UartSetFifo(r, base, true, 8);
    else
      UartSetFifo(r, base, false, 0);
  }
  for (int n = 0; n < kPortTableSize; ++n)
    if (r.serial.PortBaseTable[n] == base && s.oldVector) r.pc.SetIntVec(r.serial.PortVectorTable[n], s.oldVector);
}

void PortSaveUart(SerialContext& r, PortRecord* port, UartSavedState& state) {
  SaveUartState(r, port->base, state);
}

void PortRestoreUart(SerialContext& r, PortRecord* port, const UartSavedState& state) {
  RestoreUartState(r, port->base, state);
  // The restored UART may hold other status than the shadows, so they are reloaded and what was
  // pending is discarded.
  port->lsrShadow = Rd(r, port->base, pc::kUartLsr);
  port->msrShadow = Rd(r, port->base, pc::kUartMsr);
  Rd(r, port->base, pc::kUartRbr);
  Rd(r, port->base, pc::kUartIir);
}

// Tells the parts apart by what they lack: an 8250 does not hold a value in the scratch register,
// and the later ones differ in IIR bits 7-6 after a FIFO enable. The probe writes FCR, so it can
// disturb bytes held in a FIFO.
uint8_t DetectUart(SerialContext& r, uint16_t base, bool presenceTest) {
  if (presenceTest && !UartAnswers(r, base)) return kUartNone;
  uint8_t scr = Rd(r, base, pc::kUartScr);
  Wr(r, base, pc::kUartScr, kScratchTest);
  if (Rd(r, base, pc::kUartScr) != kScratchTest) return kUart8250;
  Wr(r, base, pc::kUartScr, scr);
  // Read before FCR is written, to know whether the FIFO was already on.
  uint8_t oldIir = Rd(r, base, pc::kUartIir);
  Wr(r, base, pc::kUartFcr, kFcrDetect);
  uint8_t newIir = Rd(r, base, pc::kUartIir);
  if ((oldIir & pc::kIirFifoOn) != pc::kIirFifoOn) {
    // A FIFO that was off stays off.
    Wr(r, base, pc::kUartFcr, pc::kFcrEnable);
    Wr(r, base, pc::kUartFcr, kFcrOff);
  }
  switch (newIir & pc::kIirFifoOn) {
    case 0xC0: return kUart16550A;
    case 0x80: return kUart16550;
    default: return kUart16450;  // 00, and 01, which no 8250-family part gives
  }
}

void UartSetFifo(SerialContext& r, uint16_t base, bool on, uint8_t triggerLevel) {
  uint8_t value = kFcrOff;
  // The level is rounded down to one the chip offers, 1, 4, 8 or 14: a request for 10 gives 0x81,
  // which is 8.
  if (on) value = triggerLevel < 4 ? 0x01 : triggerLevel < 8 ? 0x41 : triggerLevel < 14 ? 0x81 : 0xC1;
  Wr(r, base, pc::kUartFcr, pc::kFcrEnable);
  Wr(r, base, pc::kUartFcr, value);
}

bool IsPs2Machine(SerialContext& r) {
  if (r.pc.ReadModelByte() > kBiosModelLimit) return false;
  pc::Regs regs;
  regs.ax = 0xC000;
  // ES:BX starts at 0:0, so a BIOS that returns no table is recognised below even if it leaves
  // carry clear.
  regs.es = 0;
  regs.bx = 0;
  std::array<uint8_t, 16> table{};
  r.pc.Int15(regs, &table);
  if ((regs.es == 0 && regs.bx == 0) || regs.carry) return false;
  uint8_t model = table[2], submodel = table[3];
  if (submodel & kSubmodelInvalid) return false;
  // Model 0xFA passes whatever its valid submodel; model 0xFC passes with submodel 4 but not with
  // 3.
  return model < kBiosModelLimit || (model == kBiosModelLimit && submodel > 3);
}

}  // namespace uart
}  // namespace zk
