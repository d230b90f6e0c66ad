/*
 * Moves bytes between the UART and two rings in the PortRecord. PortInterruptBody asks the chip
 * for pending causes: received bytes go into the input ring, and an empty transmitter takes the
 * next byte of the output ring. On the program side PortWriteChar fills the output ring and starts
 * a transmitter that is idle, after which the interrupts keep it going, while PortReadChar empties
 * the input ring and lets a stopped caller resume. Both sides share the counts, register shadows
 * and flow flags, so the program side turns interrupts off around its ring updates.
 */
#include "serial/uart_service.h"

#include "serial/port_layer.h"
#include "serial/uart_driver.h"

namespace zk {
namespace uart {

namespace {

uint8_t Rd(SerialContext& r, PortRecord* p, uint16_t reg) {
  return r.pc.In(static_cast<uint16_t>(p->base + reg));
}
void Wr(SerialContext& r, PortRecord* p, uint16_t reg, uint8_t v) {
  r.pc.Out(static_cast<uint16_t>(p->base + reg), v);
}

// The mask drops bit 3 of the IIR, so a 16550A's receive timeout (0x0C) becomes 0x04 and is served
// as received data.
constexpr uint8_t kIirCauseMask = 0x06;
constexpr uint8_t kCauseLineStatus = 0x06;
constexpr uint8_t kCauseReceived = 0x04;
constexpr uint8_t kCauseTxEmpty = 0x02;
constexpr uint8_t kCauseModemStatus = 0x00;
// MSR change bits for CTS, DSR and carrier detect, kept until a reader clears them.
constexpr uint8_t kMsrKeptChanges = 0x0B;
constexpr uint8_t kLsrErrorBits = pc::kLsrOverrun | pc::kLsrParity | pc::kLsrFraming;

// Waits for a condition of the line status, letting the machine run on.
void WaitLsr(SerialContext& r, PortRecord* p, uint8_t bit) {
  while (!(Rd(r, p, pc::kUartLsr) & bit)) r.pc.NoteCheck();
}

// A flow-control event of the port in the sysop's trace.
void TraceFlow(SerialContext& r, PortRecord* p, const char* what) {
  pc::Tracer& t = r.pc.trace();
  if (t.on(pc::kTraceLine)) [[unlikely]]
    t.Linef(pc::kTraceLine, "COM%d flow: %s", p->portIndex + 1, what);
}

// The end pointer is one past the last byte: in a ring of 4, the step after index 3 lands on index
// 0.
void Advance(uint8_t*& pos, uint8_t* start, uint8_t* end) {
  if (++pos == end) pos = start;
}

// Takes the received byte and, with the FIFO on, those behind it. While XON/XOFF is obeyed, these
// two characters steer the transmitter and never enter the ring.
void Receive(SerialContext& r, PortRecord* p, uint8_t iir) {
  for (;;) {
    uint8_t c = Rd(r, p, pc::kUartRbr);
    bool flowChar = false;
    if (p->swFlow & kSwFlowObey) {
      if (c == p->xoffChar) {
        p->txPaused = true;
        flowChar = true;
      } else if (c == p->xonChar) {
        p->txPaused = false;
        // The XOFF may have let the transmitter run dry with its interrupt off, so the XON itself
        // has to restart sending.
        if (p->outCount != 0) TransmitNext(r, p);
        flowChar = true;
      }
    }
    if (!flowChar) {
      // The levels are tested against the count before the new byte.
      if ((p->swFlow & kSwFlowSend) && p->inCount >= p->swStopAt && !p->xoffSent) {
        // With swStopAt at 100 the XOFF goes out as the 101st byte arrives. The flag keeps later
        // bytes from sending another until PortReadChar or PortFlush clears it.
        p->xoffSent = true;
        SendNow(r, p, p->xoffChar);
        TraceFlow(r, p, "input nearly full, caller stopped (XOFF sent)");
      }
      if (p->hwRxLines != 0 && p->inCount >= p->hwStopAt && !p->rxThrottled) {
        // The XOR flips the throttle lines away from their ready level, and PortReadChar flips the
        // same bits back. rxThrottled keeps the two flips paired; a second flip here would release
        // the caller. With RTS as the line, a shadow of 0x0B becomes 0x09 and later 0x0B again.
        p->mcrShadow ^= p->hwRxLines;
        p->rxThrottled = true;
        Wr(r, p, pc::kUartMcr, p->mcrShadow);
        TraceFlow(r, p, "input nearly full, caller stopped (modem lines)");
      }
      if (p->inCount < p->inSize) {
        *p->inHead = c;
        ++p->inCount;
        Advance(p->inHead, p->inBuf, p->inEnd);
      } else {
        ++p->lostCount;
        if (r.pc.trace().on(pc::kTraceUart)) [[unlikely]]
          r.pc.trace().Linef(pc::kTraceUart, "COM%d input ring full: byte %02x lost", p->portIndex + 1, c);
        return;
      }
    }
    if (iir & pc::kIirFifoOn) {
      // With the FIFO on, one interrupt takes every byte it holds.
      uint8_t lsr = Rd(r, p, pc::kUartLsr);
      // Reading the line status clears its error bits in the chip, so they are gathered in the
      // shadow until PortReadChar reports them.
      p->lsrShadow |= lsr;
      if (lsr & pc::kLsrDataReady) continue;
    }
    return;
  }
}

// Handles one cause. The register access in its branch is also what withdraws that cause in the
// chip; without it the loop in PortInterruptBody would keep finding the same one.
void Serve(SerialContext& r, PortRecord* p, uint8_t iir) {
  switch (iir & kIirCauseMask) {
    case kCauseLineStatus: {
      uint8_t lsr = Rd(r, p, pc::kUartLsr);
      p->lsrShadow |= lsr;
      if (lsr & pc::kLsrBreak) p->breakSeen = true;
      break;
    }
    case kCauseReceived: Receive(r, p, iir); break;
    case kCauseTxEmpty:
      p->txIdle = true;
      p->lsrShadow |= Rd(r, p, pc::kUartLsr);
      // With nothing to send, or sending held, the transmitter interrupt is switched off and
      // txIdle stays true. That flag lets a later write start the transmitter again.
      if (p->outCount != 0 && p->txBlocked == kTxNotHeld) {
        TransmitNext(r, p);
      } else {
        Wr(r, p, pc::kUartIer, kIerReceiveSide);
        p->threArmed = false;
      }
      break;
    case kCauseModemStatus:
      // Reading the register clears its change bits, so earlier ones are carried over: a shadow of
      // 0x11 and a new reading of 0x32 give 0x33.
      p->msrShadow = static_cast<uint8_t>(Rd(r, p, pc::kUartMsr) | (p->msrShadow & kMsrKeptChanges));
      // A CTS or DSR change may allow sending again.
      if (p->outCount != 0) TransmitNext(r, p);
      break;
  }
}

// Program side, interrupts already disabled.
void StartSendingLocked(SerialContext& r, PortRecord* p) {
  // If a ring byte is still going out, its transmitter-empty interrupt will fetch the next one, so
  // nothing needs starting here.
  if (p->txIdle && p->outCount != 0) TransmitNext(r, p);
}

}  // namespace

// Serves causes until the UART reports none, then acknowledges the interrupt. An empty slot (null
// port) still gets the acknowledgement on the first controller, which would otherwise hold back
// further interrupts.
void PortInterruptBody(SerialContext& r, PortRecord* p) {
  bool slave = false;
  if (p) {
    slave = (p->options & kOptSlavePic) != 0;
    for (uint8_t iir = Rd(r, p, pc::kUartIir); !(iir & pc::kIirNone); iir = Rd(r, p, pc::kUartIir))
      Serve(r, p, iir);
  }
  // A line on the second controller also passes through the first, so both need an end of
  // interrupt.
  if (slave) r.pc.Out(pc::kPic2Command, pc::kPicEoi);
  r.pc.Out(pc::kPic1Command, pc::kPicEoi);
  if (p && !p->noScratchUart) {
    // A UART with a condition still pending raises its line again.
    uint8_t ier = Rd(r, p, pc::kUartIer);
    // The controller reacts to a rising edge. Masking all causes drops the line, and restoring the
    // mask raises it anew if something arrived after the last look at the IIR.
    Wr(r, p, pc::kUartIer, 0);
    Wr(r, p, pc::kUartIer, ier);
  }
}

template <int Unit>
void PortInterrupt(void* context) {
  SerialContext& r = *static_cast<SerialContext*>(context);
  PortInterruptBody(r, r.serial.PortSlots[Unit - 1]);
}
// The template's body is in this .cpp, so the four entries must be instantiated here for other
// files to link to them.
template void PortInterrupt<1>(void*);
template void PortInterrupt<2>(void*);
template void PortInterrupt<3>(void*);
template void PortInterrupt<4>(void*);

// Callers make sure outCount is not zero, since there is no check for an empty ring here. Both
// holds return before the ring is touched, so the byte stays at outTail for the next try.
void TransmitNext(SerialContext& r, PortRecord* p) {
  // The XOR marks lines that differ from the level that allows sending, and the mask keeps the
  // watched ones. Watching CTS (0x10) with level 0x10, a shadow of 0x00 gives 0x10 and holds; 0x10
  // gives 0 and sends.
  if ((p->msrShadow ^ p->hwTxLevels) & p->hwTxLines) {
    if (p->txBlocked != kTxHeldByLines) TraceFlow(r, p, "sending stopped by the modem lines");
    p->txBlocked = kTxHeldByLines;
    return;
  }
  if ((p->swFlow & kSwFlowObey) && p->txPaused) {
    if (p->txBlocked != kTxHeldByXoff) TraceFlow(r, p, "sending stopped by the caller's XOFF");
    p->txBlocked = kTxHeldByXoff;
    return;
  }
  if (p->txBlocked != kTxNotHeld) TraceFlow(r, p, "sending resumed");
  // The interrupt is armed before the byte is written, because SendNow marks the transmitter busy
  // only when threArmed is set.
  Wr(r, p, pc::kUartIer, pc::kIerMask);
  p->threArmed = true;
  SendNow(r, p, *p->outTail);
  p->txBlocked = kTxNotHeld;
  --p->outCount;
  Advance(p->outTail, p->outBuf, p->outEnd);
}

void SendNow(SerialContext& r, PortRecord* p, uint8_t byte) {
  // Without the transmitter interrupt nothing would set txIdle again, so a lone XON or XOFF sent
  // while it is off must leave the flag true, or queued output would never start.
  if (p->threArmed) p->txIdle = false;
  WaitLsr(r, p, pc::kLsrThre);
  Wr(r, p, pc::kUartThr, byte);
}

void PortStartSending(SerialContext& r, PortRecord* p) {
  const pc::InterruptsOff off(r.pc);
  StartSendingLocked(r, p);
}

void PortWriteChar(SerialContext& r, PortRecord* p, uint8_t c) {
  r.serial.PortError = kPortOk;
  // This test can run with interrupts on: the handler only lowers outCount, so room found here
  // cannot vanish. A byte that finds the ring full is not queued.
  if (p->outCount < p->outSize) {
    const pc::InterruptsOff off(r.pc);
    *p->outHead = c;
    ++p->outCount;
    Advance(p->outHead, p->outBuf, p->outEnd);
    StartSendingLocked(r, p);
  } else {
    PortReportError(r, p, kPortOutputFull);
  }
}

void PortReadChar(SerialContext& r, PortRecord* p, uint8_t& c) {
  uint16_t& err = r.serial.PortError;
  err = kPortOk;
  if (p->inCount == 0) {
    c = kNoChar;
    PortReportError(r, p, kPortNoChar + kPortReported);
    // Set again after the report, so that the caller finds the plain code without kPortReported.
    err = kPortNoChar;
    return;
  }
  uint16_t found = kPortOk;
  {
    const pc::InterruptsOff off(r.pc);
    c = *p->inTail;
    Advance(p->inTail, p->inBuf, p->inEnd);
    --p->inCount;
    // The error bits belong to the port, not to a particular byte. One error is reported per read,
    // overrun before parity before framing, and all three bits are then cleared; a count of lost
    // bytes waits for a read without line errors.
    if (p->lsrShadow & pc::kLsrOverrun)
      found = kPortOverrun;
    else if (p->lsrShadow & pc::kLsrParity)
      found = kPortParity;
    else if (p->lsrShadow & pc::kLsrFraming)
      found = kPortFraming;
    if (found != kPortOk) {
      p->lsrShadow &= static_cast<uint8_t>(~kLsrErrorBits);
    } else if (p->lostCount > 0) {
      found = kPortInputLost;
      p->lostCount = 0;
    }
  }
  if (found != kPortOk) {
    err = found;
    PortReportError(r, p, found + kPortReported);
  }
  const pc::InterruptsOff off(r.pc);
  // Resuming below a separate, lower level keeps the lines from toggling at each byte. With
  // hwResumeAt at 50, the read that leaves 49 bytes releases the caller.
  if (p->hwRxLines != 0 && p->rxThrottled && p->inCount < p->hwResumeAt) {
    p->mcrShadow ^= p->hwRxLines;
    Wr(r, p, pc::kUartMcr, p->mcrShadow);
    p->rxThrottled = false;
    TraceFlow(r, p, "input has room, caller resumed (modem lines)");
  }
  if (p->swFlow != 0 && p->xoffSent && p->inCount < p->swResumeAt) {
    p->xoffSent = false;
    // Sent past the output ring, so the XON does not wait behind queued text or a held
    // transmitter.
    SendNow(r, p, p->xonChar);
    TraceFlow(r, p, "input has room, caller resumed (XON sent)");
  }
}

void PortPeekAt(SerialContext& r, PortRecord* p, uint8_t& c, uint16_t position) {
  r.serial.PortError = kPortOk;
  // Positions count from 1 at the oldest byte.
  if (position == 0 || p->inCount < position) {
    c = kNoChar;
    PortReportError(r, p, kPortNoChar + kPortReported);
    r.serial.PortError = kPortNoChar;
    return;
  }
  // With inSize 256, inTail at index 250 and position 10 the sum is 259, which wraps to index 3.
  // One subtraction is enough, as position is at most inCount.
  uint32_t offset = static_cast<uint32_t>(p->inTail - p->inBuf) + position - 1;
  if (offset >= p->inSize) offset -= p->inSize;
  c = p->inBuf[offset];
}

bool PortHasInput(SerialContext&, PortRecord* p) { return p->inCount > 0; }

bool PortCanWrite(SerialContext&, PortRecord* p) { return p->outCount < p->outSize; }

void PortSignalBreak(SerialContext& r, PortRecord* p) {
  r.serial.PortError = kPortOk;
  uint8_t lcr = Rd(r, p, pc::kUartLcr);
  const pc::InterruptsOff off(r.pc);
  WaitLsr(r, p, pc::kLsrThre);
  Wr(r, p, pc::kUartThr, 0);
  // The zero must have left the holding register for the shifter before the break bit is set; the
  // break then lasts about as long as that character.
  WaitLsr(r, p, pc::kLsrThre);
  Wr(r, p, pc::kUartLcr, static_cast<uint8_t>(lcr | pc::kLcrBreak));
  WaitLsr(r, p, pc::kLsrTemt);  // the zero byte has gone out under the break
  Wr(r, p, pc::kUartLcr, lcr);
}

uint8_t PortLineStatus(SerialContext& r, PortRecord* p) {
  p->lsrShadow = Rd(r, p, pc::kUartLsr);
  return p->lsrShadow;
}

// Gives the shadow because reading the register would clear the change bits and the pending cause
// before the handler saw them.
uint8_t PortModemStatus(SerialContext&, PortRecord* p) { return p->msrShadow; }

namespace {

bool FlowLevelsValid(PortRecord* p, uint16_t stopAt, uint16_t resumeAt) {
  return stopAt >= kRingMin && stopAt <= p->inSize && resumeAt >= kRingMin && resumeAt <= stopAt;
}

}  // namespace

void PortSetHardwareFlow(SerialContext& r, PortRecord* p, bool enable, uint16_t stopAt, uint16_t resumeAt,
                         uint16_t flowOptions) {
  r.serial.PortError = kPortOk;
  if (!enable) {
    {
      const pc::InterruptsOff off(r.pc);
      // Empty masks are enough to switch it off: the tests in TransmitNext and Receive then find
      // no lines to act on.
      p->hwRxLines = 0;
      p->hwTxLines = 0;
    }
    return;
  }
  if (flowOptions == 0) return PortReportError(r, p, kPortNoFlowOptions);
  if (!FlowLevelsValid(p, stopAt, resumeAt)) return PortReportError(r, p, kPortBadFlowLevels);
  // Gathered in locals first, so the handler never meets a half-changed set. Options 0x0A
  // (throttle RTS, watch CTS) put CTS in both tx values and RTS in both rx values; 0x8A takes CTS
  // out of txLevels, so a low CTS allows sending.
  uint8_t txLines = 0, txLevels = 0, rxLines = 0, rxLevels = 0;
  if (flowOptions & kFlowWatchDsr) {
    txLines |= pc::kMsrDsr;
    if (!(flowOptions & kFlowDsrLow)) txLevels |= pc::kMsrDsr;
  }
  if (flowOptions & kFlowWatchCts) {
    txLines |= pc::kMsrCts;
    if (!(flowOptions & kFlowCtsLow)) txLevels |= pc::kMsrCts;
  }
  if (flowOptions & kFlowThrottleDtr) {
    rxLines |= pc::kMcrDtr;
    if (!(flowOptions & kFlowDtrLow)) rxLevels |= pc::kMcrDtr;
  }
  if (flowOptions & kFlowThrottleRts) {
    rxLines |= pc::kMcrRts;
    if (!(flowOptions & kFlowRtsLow)) rxLevels |= pc::kMcrRts;
  }
  const pc::InterruptsOff off(r.pc);
  p->hwTxLines = txLines;
  p->hwTxLevels = txLevels;
  p->hwRxLines = rxLines;
  p->hwRxLevels = rxLevels;
  p->hwStopAt = stopAt;
  p->hwResumeAt = resumeAt;
}

uint8_t PortHardwareFlowState(SerialContext&, PortRecord* p) {
  if (p->hwRxLines == 0 && p->hwTxLines == 0) return kFlowOff;
  // TransmitNext records the hold, so lines that forbid sending show up here once a byte has been
  // tried.
  bool held = p->txBlocked == kTxHeldByLines;
  if (p->rxThrottled && held) return kFlowBothHeld;
  if (held) return kFlowSendHeld;
  if (p->rxThrottled) return kFlowRemoteHeld;
  return kFlowRunning;
}

void PortSetSoftwareFlow(SerialContext& r, PortRecord* p, bool enable, uint16_t stopAt, uint16_t resumeAt,
                         uint16_t flowOptions) {
  r.serial.PortError = kPortOk;
  if (!enable) {
    {
      const pc::InterruptsOff off(r.pc);
      p->swFlow = 0;
    }
    return;
  }
  // The levels matter only when XOFF is to be sent; for obeying the caller's XOFF alone they are
  // not checked.
  if ((flowOptions & kSwFlowSend) && !FlowLevelsValid(p, stopAt, resumeAt))
    return PortReportError(r, p, kPortBadFlowLevels);
  const pc::InterruptsOff off(r.pc);
  p->swFlow = static_cast<uint8_t>(flowOptions & 0xFF);
  p->swStopAt = stopAt;
  p->swResumeAt = resumeAt;
  p->txPaused = false;
  p->xoffSent = false;
}

uint8_t PortSoftwareFlowState(SerialContext&, PortRecord* p) {
  if (p->swFlow == 0) return kFlowOff;
  if (p->xoffSent && p->txPaused) return kFlowBothHeld;
  if (p->xoffSent) return kFlowRemoteHeld;
  if (p->txPaused) return kFlowSendHeld;
  return kFlowRunning;
}

void PortSoftwareFlowControl(SerialContext& r, PortRecord* p, uint8_t xonChar, uint8_t xoffChar,
                             bool resume) {
  if (resume && p->txPaused) {
    {
      const pc::InterruptsOff off(r.pc);
      p->txPaused = false;
    }
    if (p->outCount > 0) uart::PortStartSending(r, p);
  }
  // Equal characters leave the pair alone, which lets a call just resume sending. Receive could
  // not tell them apart: it tests for XOFF first.
  if (xonChar != xoffChar) {
    p->xonChar = xonChar;
    p->xoffChar = xoffChar;
  }
}

void PortBufferCounts(SerialContext&, PortRecord* p, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                      uint16_t& outUsed) {
  inFree = static_cast<uint16_t>(p->inSize - p->inCount);
  outFree = static_cast<uint16_t>(p->outSize - p->outCount);
  inUsed = p->inCount;
  outUsed = p->outCount;
}

void PortFlush(SerialContext& r, PortRecord* p, bool flushInput, bool flushOutput) {
  if (flushInput) {
    {
      const pc::InterruptsOff off(r.pc);
      p->inTail = p->inHead;
      p->inCount = 0;
    }
    // Emptying the ring bypasses PortReadChar, which normally releases the caller, so the release
    // is done here. Each throttled line returns to its ready level and the other keeps its shadow
    // value.
    if (p->rxThrottled) {
      p->rxThrottled = false;
      if (p->hwRxLines & pc::kMcrDtr)
        uart::PortSetModemLines(r, p, (p->hwRxLevels & pc::kMcrDtr) != 0, (p->mcrShadow & pc::kMcrRts) != 0);
      if (p->hwRxLines & pc::kMcrRts)
        uart::PortSetModemLines(r, p, (p->mcrShadow & pc::kMcrDtr) != 0, (p->hwRxLevels & pc::kMcrRts) != 0);
    }
    if (p->swFlow != 0 && p->xoffSent) {
      p->xoffSent = false;
      uart::PortWriteChar(r, p, p->xonChar);
    }
  }
  if (flushOutput) {
    const pc::InterruptsOff off(r.pc);
    // A transmitter still busy needs no care: its next interrupt finds outCount 0 and switches
    // itself off.
    p->outTail = p->outHead;
    p->outCount = 0;
  }
}

}  // namespace uart
}  // namespace zk
