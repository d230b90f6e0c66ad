#include "platform/uart.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/com_ports.h"
#include "platform/pc.h"

namespace zk::pc {

namespace {

constexpr int kTriggerBytes[4] = {1, 4, 8, 14};  // FCR bits 7-6

}  // namespace

std::optional<UartType> UartTypeFromName(std::string_view name) {
  std::string n(name);
  for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (n == "8250") return UartType::U8250;
  if (n == "16450") return UartType::U16450;
  if (n == "16550") return UartType::U16550;
  if (n == "16550a") return UartType::U16550A;
  return std::nullopt;
}

int64_t UartCharTimeNs(uint16_t divisor, uint8_t lcr) {
  // In half bits, for the 1.5 stop bits of a 5-bit word.
  int dataBits = 5 + (lcr & kLcrWordMask);
  int half = 2 * (1 + dataBits);
  if (lcr & kLcrParity) half += 2;
  if (lcr & kLcrStop2)
    half += dataBits == 5 ? 3 : 4;
  else
    half += 2;
  int64_t d = divisor ? divisor : 1;
  return static_cast<int64_t>(half) * d * kNsPerSecond / (2 * static_cast<int64_t>(kUartDivisorBase));
}

Uart::Uart(Pc& pc, UartType type, uint16_t base, int irq)
    : pc_(pc), type_(type), base_(base), irq_(irq), charNs_(UartCharTimeNs(divisor_, lcr_)) {
  // The four usual ports go by their COM names, any other by its address.
  char name[16];
  std::snprintf(name, sizeof name, "UART %03Xh", base);
  for (int i = 0; i < 4; ++i)
    if (kComBases[static_cast<std::size_t>(i)] == base) std::snprintf(name, sizeof name, "COM%d", i + 1);
  set_trace_name(name);
}

void Uart::set_trace_name(std::string_view name) {
  traceName_ = std::string(name);
  traceIn_ = traceName_ + " in ";
  traceOut_ = traceName_ + " out";
}

void Uart::TraceLine(const char* what) {
  pc_.trace().Linef(kTraceLine, "%s %s", traceName_.c_str(), what);
}

void Uart::TraceByte(bool out, uint8_t byte, bool lost) {
  if (lost)
    pc_.trace().Linef(kTraceUart, "%s overrun: byte %02x lost", traceName_.c_str(), byte);
  else
    pc_.trace().Byte(kTraceUart, out ? traceOut_ : traceIn_, byte);
}

Uart::~Uart() {
  if (installed_) Uninstall();
  if (line_) line_->set_listener(nullptr);
}

uint32_t Uart::baud() const { return kUartDivisorBase / (divisor_ ? divisor_ : 1); }

int64_t Uart::Now() const { return pc_.clock().NowNs(); }

// ---- Wiring ---------------------------------------------------------------------

void Uart::Attach(SerialLine* line) {
  if (line_) line_->set_listener(nullptr);
  line_ = line;
  if (line_) line_->set_listener(this);
  answered_ = false;
  UpdateAnswerDue();
  rxBusy_ = false;
  rxHeld_ = false;
  rxIdle_ = true;
  ForwardModemControl(true);
  ForwardLineSettings(true);
  ForwardBreak(true);
  // Connecting is not a change of the lines: MSR takes their state quietly.
  msr_ = static_cast<uint8_t>((msr_ & kMsrDeltas) | ModemInputs());
  if (pc_.trace().on(kTraceLine)) [[unlikely]]
    TraceLine(!line                   ? "line detached"
              : !line->CallerPresent() ? "line attached, waiting for the caller"
              : (msr_ & kMsrDcd)       ? "line attached, carrier on"
                                       : "line attached, no carrier");
  Update();
  Arm();
}

void Uart::Install() {
  if (installed_) return;
  installed_ = true;
  UpdateAnswerDue();
  MapRegisters(true);
  HostLoop& loop = pc_.loop();
  // The same work from either timer: whichever comes first does it.
  const auto serve = [this] {
    ServeLine();
    Arm();
  };
  wakeTimer_ = loop.Timer(HostLoop::kNever, serve);
  passTimer_ = loop.PassTimer(HostLoop::kNever, serve);
  beforeSleep_ = loop.OnBeforeSleep([this] { Arm(); });
  Arm();
  if (irqLevel_) pc_.pic().SetIrqLine(irq_, true);
}

void Uart::Uninstall() {
  if (!installed_) return;
  if (pc_.bus().DeviceAt(base_) == this) pc_.bus().Unmap(base_, kUartPortCount);
  HostLoop& loop = pc_.loop();
  loop.CancelTimer(wakeTimer_);
  loop.CancelTimer(passTimer_);
  loop.RemoveBeforeSleep(beforeSleep_);
  wakeTimer_ = passTimer_ = beforeSleep_ = -1;
  if (irqLevel_) pc_.pic().SetIrqLine(irq_, false);
  installed_ = false;
  UpdateAnswerDue();
}

void Uart::set_paced(bool on) {
  if (on == paced_) return;
  if (!on) {
    // Whatever waits in the transmitter leaves at once.
    if (txShifting_) Send(txShift_);
    txShifting_ = false;
    while (txCount_ > 0) {
      Send(tx_[txHead_]);
      txHead_ = (txHead_ + 1) % kUartFifoSize;
      --txCount_;
      if (txCount_ == 0) causes_ |= kUartCauseThre;
    }
    rxBusy_ = false;
    rxHeld_ = false;
  }
  rxIdle_ = true;
  paced_ = on;
  Update();
  Arm();
}

// ---- Registers -------------------------------------------------------------------

void Uart::AnswerLine() {
  answered_ = true;
  UpdateAnswerDue();
  line_->Answer();
  // A caller who hung up while awaited shows as a carrier drop.
  RefreshModemStatus();
  Update();
}

inline uint8_t Uart::Read(uint16_t reg) {
  const bool dlab = lcr_ & kLcrDlab;
  switch (reg) {
    case kUartRbr: return dlab ? static_cast<uint8_t>(divisor_ & 0xFF) : ReadRbr();
    case kUartIer: return dlab ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
    case kUartIir: return ReadIir();
    case kUartLcr: return lcr_;
    case kUartMcr: return mcr_;
    case kUartLsr: return ReadLsr();
    case kUartMsr: return ReadMsr();
    case kUartScr: return type_ == UartType::U8250 ? 0xFF : scr_;
    default: return 0xFF;
  }
}

inline void Uart::Write(uint16_t reg, uint8_t value) {
  const bool dlab = lcr_ & kLcrDlab;
  switch (reg) {
    case kUartThr:
      if (!dlab) return WriteThr(value);
      divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
      charNs_ = UartCharTimeNs(divisor_, lcr_);
      return;
    case kUartIer:
      if (!dlab) return WriteIer(value);
      divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
      charNs_ = UartCharTimeNs(divisor_, lcr_);
      return;
    case kUartFcr: return WriteFcr(value);
    case kUartLcr: return WriteLcr(value);
    case kUartMcr: return WriteMcr(value);
    case kUartScr: scr_ = value; return;
    default: return;  // LSR and MSR are read-only
  }
}

uint8_t Uart::In(uint16_t port) {
  if (answerDue_) AnswerLine();
  return Read(static_cast<uint16_t>(port - base_));
}

void Uart::Out(uint16_t port, uint8_t value) {
  if (answerDue_) AnswerLine();
  Write(static_cast<uint16_t>(port - base_), value);
}

// The bus calls one of these a register: the register is known at compile
// time, so each is its register's access alone. Until the line is answered
// the registers answer it first (then the plain ones take over).
template <uint16_t Reg, bool Answering>
uint8_t Uart::ReadAt(IoDevice& d, uint16_t) {
  Uart& u = static_cast<Uart&>(d);
  if constexpr (Answering) u.AnswerLine();
  return u.Read(Reg);
}

template <uint16_t Reg, bool Answering>
void Uart::WriteAt(IoDevice& d, uint16_t, uint8_t value) {
  Uart& u = static_cast<Uart&>(d);
  if constexpr (Answering) u.AnswerLine();
  u.Write(Reg, value);
}

template <bool Answering, uint16_t... Regs>
constexpr std::array<PortHandlers, kUartPortCount> Uart::RegisterHandlers(std::integer_sequence<uint16_t, Regs...>) {
  return {PortHandlers{&ReadAt<Regs, Answering>, &WriteAt<Regs, Answering>}...};
}

void Uart::MapRegisters(bool install) {
  static constexpr auto kRegisters = std::make_integer_sequence<uint16_t, kUartPortCount>{};
  static constexpr std::array<PortHandlers, kUartPortCount> kPlain = RegisterHandlers<false>(kRegisters);
  static constexpr std::array<PortHandlers, kUartPortCount> kAnswering = RegisterHandlers<true>(kRegisters);
  IoBus& bus = pc_.bus();
  for (uint16_t reg = 0; reg < kUartPortCount; ++reg) {
    const auto port = static_cast<uint16_t>(base_ + reg);
    // A device mapped over a register since keeps it.
    if (install || bus.DeviceAt(port) == this) bus.Map(port, 1, this, (answerDue_ ? kAnswering : kPlain)[reg]);
  }
}

void Uart::UpdateAnswerDue() {
  const bool due = !answered_ && line_ && installed_;
  if (due == answerDue_) return;
  answerDue_ = due;
  if (installed_) MapRegisters(false);
}

uint8_t Uart::ReadRbr() {
  if (rxCount_ > 0) {
    rxLast_ = rx_[rxHead_];
    rxHead_ = (rxHead_ + 1) % kUartFifoSize;
    --rxCount_;
  }
  timeoutPending_ = false;
  RestartTimeout();  // sets the timers: the line may hand over more now
  Update();
  return rxLast_;
}

uint8_t Uart::ReadIir() {
  const uint8_t v = iir_ | iirFifoBits_;
  if (iir_ == kIirThre) {
    // Reading IIR answers a THRE interrupt only when it is the cause shown.
    causes_ &= static_cast<uint8_t>(~kUartCauseThre);
    Signal();
  }
  return v;
}

uint8_t Uart::ReadLsr() {
  // A program that polls LSR for the transmitter is waiting: let the PC
  // sleep until the character is out rather than spin.
  if (paced_ && txShifting_) {
    pc_.NoteCheck();
    // Inside an interrupt handler the PC neither sleeps nor runs its host
    // loop, so a handler that waits for the holding register (a byte sent
    // ahead of the ring) would wait for ever: the shifter finishes here, and
    // a manual clock runs on to that moment as the wait would have taken.
    if (pc_.InInterrupt() && !ThrEmpty()) pc_.clock().AdvanceTo(std::max(Now(), txDoneNs_));
    if (StepTransmitter(Now())) Update();
  }
  uint8_t v = lsrErrors_;
  if (rxCount_ > 0) v |= kLsrDataReady;
  if (ThrEmpty()) {
    v |= kLsrThre;
    if (!txShifting_) v |= kLsrTemt;
  }
  if (lsrErrors_) {
    lsrErrors_ = 0;
    Update();
  }
  return v;
}

uint8_t Uart::ReadMsr() {
  if (RefreshModemStatus()) Update();
  uint8_t v = msr_;
  if (msr_ & kMsrDeltas) {
    msr_ &= static_cast<uint8_t>(~kMsrDeltas);
    Update();
  }
  return v;
}

void Uart::WriteThr(uint8_t v) {
  causes_ &= static_cast<uint8_t>(~kUartCauseThre);
  if (!paced_) {
    // The shift register takes the byte at once and the holding register
    // is empty again. Only THRE changes, unless the byte came back in
    // (loopback); a line that drops CTS on it has had the UART find its
    // causes afresh meanwhile.
    Send(v);
    causes_ |= kUartCauseThre;
    if (!(mcr_ & kMcrLoop)) return Signal();
  } else if (txCount_ < TxCapacity()) {
    tx_[(txHead_ + txCount_) % kUartFifoSize] = v;
    ++txCount_;
    if (!txShifting_) {
      const int64_t now = Now();
      LoadShifter(TxStartNs(now));
    }
  }  // a write into a full FIFO is lost
  Update();
}

void Uart::WriteIer(uint8_t v) {
  ier_ = v & kIerMask;
  // Enabling THRE with the holding register empty raises it at once, and
  // so does every later write with the bit still set.
  if ((ier_ & kIerThre) && ThrEmpty()) causes_ |= kUartCauseThre;
  Signal();
}

void Uart::WriteFcr(uint8_t v) {
  if (type_ != UartType::U16550 && type_ != UartType::U16550A) return;
  bool enable = v & kFcrEnable;
  if (enable != fifoOn_) {
    // Switching the FIFOs on or off empties both.
    ClearRx();
    ClearTx();
    fifoOn_ = enable;
  }
  if (enable) {
    if (v & kFcrRxReset) ClearRx();
    if (v & kFcrTxReset) ClearTx();
    rxTrigger_ = kTriggerBytes[(v & kFcrTriggerMask) >> 6];
  }
  rxTriggerNow_ = RxTrigger();
  iirFifoBits_ = !fifoOn_ ? 0 : type_ == UartType::U16550A ? kIirFifoOn : kIirFifoNotWorking;
  Update();
  Arm();
}

void Uart::WriteLcr(uint8_t v) {
  lcr_ = v;
  charNs_ = UartCharTimeNs(divisor_, lcr_);
  // The line hears of new settings once the divisor latch is closed again,
  // not of the steps in between.
  if (!(v & kLcrDlab)) ForwardLineSettings(false);
  ForwardBreak(false);
  Update();
}

void Uart::WriteMcr(uint8_t v) {
  mcr_ = v & kMcrMask;
  // OUT2 connects the interrupt output to the IRQ line; the PIC latches the
  // rising edge. In loopback the chip holds OUT2 inactive on its pin, so the
  // interrupt stays inside it.
  irqWired_ = (mcr_ & (kMcrOut2 | kMcrLoop)) == kMcrOut2;
  ForwardModemControl(false);
  ForwardBreak(false);
  RefreshModemStatus();
  Update();
  Arm();  // RTS raised again: the line may hand over what it held
}

// ---- Receiver and transmitter -----------------------------------------------------

void Uart::Receive(uint8_t byte, uint8_t errors) {
  errors |= nextErrors_;
  nextErrors_ = 0;
  const bool full = rxCount_ >= RxCapacity();
  // A full FIFO keeps what it holds and the new character is lost; a single
  // receive register is overwritten by it instead.
  const bool lost = (errors & kLsrOverrun) || (full && FifoWorks());
  if (lost || full) lsrErrors_ |= kLsrOverrun;
  if (pc_.trace().on(kTraceUart)) [[unlikely]] TraceByte(false, byte, lost);
  if (lost) return;
  if (full) rxCount_ = 0;
  rx_[(rxHead_ + rxCount_) % kUartFifoSize] = byte;
  ++rxCount_;
  errors &= kLsrParity | kLsrFraming | kLsrBreak;
  if (errors) {
    lsrErrors_ |= errors;
    if (fifoOn_) lsrErrors_ |= kLsrFifoError;
  }
  RestartTimeout();
}

void Uart::ClearRx() {
  rxHead_ = 0;
  rxCount_ = 0;
  timeoutPending_ = false;
  timeoutAt_ = kNever;
}

void Uart::ClearTx() {
  if (txCount_ > 0) causes_ |= kUartCauseThre;
  txHead_ = 0;
  txCount_ = 0;
}

void Uart::RestartTimeout() {
  // The time-out counts from the last byte in or out of the receive FIFO.
  timeoutAt_ = (FifoWorks() && rxCount_ > 0) ? Now() + kUartTimeoutChars * charNs_ : kNever;
  Arm();
}

void Uart::Send(uint8_t byte) {
  if (pc_.trace().on(kTraceUart)) [[unlikely]] TraceByte(true, byte, false);
  if (mcr_ & kMcrLoop) {
    Receive(byte, 0);
  } else if (line_) {
    // A line whose room runs out with this byte drops CTS from inside
    // Transmit (ModemInputsChanged): the program hears of it before it
    // sends the next one.
    line_->Transmit(byte);
  }
}

void Uart::LoadShifter(int64_t startNs) {
  txShift_ = tx_[txHead_];
  txHead_ = (txHead_ + 1) % kUartFifoSize;
  --txCount_;
  txShifting_ = true;
  txDoneNs_ = startNs + charNs_;
  if (txCount_ == 0) causes_ |= kUartCauseThre;
  Arm();
}

bool Uart::StepTransmitter(int64_t now) {
  bool moved = false;
  while (txShifting_ && now >= txDoneNs_) {
    Send(txShift_);
    txShifting_ = false;
    txLastEndNs_ = txDoneNs_;
    moved = true;
    // The next byte follows the stop bit without a gap.
    if (txCount_ > 0) LoadShifter(txDoneNs_);
  }
  return moved;
}

bool Uart::StepReceiver(int64_t now) {
  if (!line_ || (mcr_ & kMcrLoop)) return false;
  bool moved = false;
  for (;;) {
    if (!rxBusy_) {
      if (line_->Available() == 0) {
        rxIdle_ = true;
        break;
      }
      // Back to back while the far end keeps sending; from now when the line
      // had gone quiet.
      int64_t start = rxIdle_ ? now : rxNextStartNs_;
      rxIdle_ = false;
      rxBusy_ = true;
      rxDoneNs_ = start + charNs_;
    }
    if (now < rxDoneNs_) break;
    if (rxCount_ >= RxCapacity()) {
      // Held on the line side until the program reads: nothing is lost.
      rxHeld_ = true;
      break;
    }
    uint8_t b = line_->Peek();
    line_->Consume();
    rxNextStartNs_ = rxHeld_ ? now : rxDoneNs_;
    rxHeld_ = false;
    rxBusy_ = false;
    Receive(b, 0);
    moved = true;
  }
  return moved;
}

bool Uart::TakeFromLine() {
  if (!line_ || (mcr_ & kMcrLoop)) return false;
  bool moved = false;
  while (rxCount_ < RxCapacity() && line_->Available() > 0) {
    uint8_t b = line_->Peek();
    line_->Consume();
    Receive(b, 0);
    moved = true;
  }
  return moved;
}

// ---- Modem lines -------------------------------------------------------------------

uint8_t Uart::ModemInputs() const {
  if (mcr_ & kMcrLoop) {
    uint8_t v = 0;
    if (mcr_ & kMcrRts) v |= kMsrCts;
    if (mcr_ & kMcrDtr) v |= kMsrDsr;
    if (mcr_ & kMcrOut1) v |= kMsrRi;
    if (mcr_ & kMcrOut2) v |= kMsrDcd;
    return v;
  }
  if (!line_) return 0;
  uint8_t v = 0;
  if (line_->Cts()) v |= kMsrCts;
  if (line_->Dsr()) v |= kMsrDsr;
  if (line_->Ri()) v |= kMsrRi;
  if (line_->Dcd()) v |= kMsrDcd;
  return v;
}

bool Uart::RefreshModemStatus() {
  uint8_t now = ModemInputs();
  uint8_t old = msr_ & ~kMsrDeltas;
  if (now == old) return false;
  uint8_t changed = now ^ old;
  uint8_t deltas = 0;
  if (changed & kMsrCts) deltas |= kMsrDcts;
  if (changed & kMsrDsr) deltas |= kMsrDdsr;
  if ((old & kMsrRi) && !(now & kMsrRi)) deltas |= kMsrTeri;  // trailing edge only
  if (changed & kMsrDcd) deltas |= kMsrDdcd;
  msr_ = static_cast<uint8_t>((msr_ & kMsrDeltas) | deltas | now);
  if (pc_.trace().on(kTraceLine)) [[unlikely]] {
    if (changed & kMsrDcd) TraceLine(now & kMsrDcd ? "carrier detected" : "carrier lost");
    if (changed & kMsrCts) TraceLine(now & kMsrCts ? "CTS raised" : "CTS dropped");
    if (changed & kMsrDsr) TraceLine(now & kMsrDsr ? "DSR raised" : "DSR dropped");
  }
  return true;
}

void Uart::ForwardModemControl(bool force) {
  if (!line_) return;
  // In loopback the outputs are held inactive towards the line.
  bool loop = mcr_ & kMcrLoop;
  bool dtr = !loop && (mcr_ & kMcrDtr);
  bool rts = !loop && (mcr_ & kMcrRts);
  if (!force && dtr == sentDtr_ && rts == sentRts_) return;
  if (pc_.trace().on(kTraceLine)) [[unlikely]] {
    if (force || dtr != sentDtr_) TraceLine(dtr ? "DTR raised" : "DTR dropped");
    if (force || rts != sentRts_) TraceLine(rts ? "RTS raised" : "RTS dropped");
  }
  sentDtr_ = dtr;
  sentRts_ = rts;
  line_->SetModemControl(dtr, rts);
}

void Uart::ForwardLineSettings(bool force) {
  if (!line_) return;
  uint32_t b = baud();
  uint8_t frame = lcr_ & kLcrFrameMask;
  if (!force && b == sentBaud_ && frame == sentFrame_) return;
  sentBaud_ = b;
  sentFrame_ = frame;
  if (pc_.trace().on(kTraceLine)) [[unlikely]] {
    static constexpr char kParity[] = {'N', 'O', 'N', 'E', 'N', 'M', 'N', 'S'};
    pc_.trace().Linef(kTraceLine, "%s %u bps %d%c%s", traceName_.c_str(), b, 5 + (frame & kLcrWordMask),
                      (frame & kLcrParity) ? kParity[(frame >> 3) & 7] : 'N', (frame & kLcrStop2) ? "2" : "1");
  }
  line_->SetLineSettings(b, frame);
}

void Uart::ForwardBreak(bool force) {
  bool on = lcr_ & kLcrBreak;
  bool loop = mcr_ & kMcrLoop;
  // In loopback the receiver hears the break and the line stays marking.
  if (loop && on && !loopBreak_) Receive(0, kLsrBreak);
  loopBreak_ = loop && on;
  bool toLine = on && !loop;
  if (!line_ || (!force && toLine == sentBreak_)) return;
  sentBreak_ = toLine;
  line_->SetBreak(toLine);
}

// ---- Host loop ---------------------------------------------------------------------

void Uart::ModemInputsChanged() {
  if (RefreshModemStatus()) Update();
}

void Uart::BytesArrived() {
  // The receiver takes them on the pass this news came in (paced, at their
  // time on the line).
  Arm();
}

bool Uart::ServeLine() {
  bool moved = false;
  if (paced_ || timeoutAt_ != kNever) {
    int64_t now = Now();
    if (paced_) {
      moved |= StepTransmitter(now);
      moved |= StepReceiver(now);
    }
    if (timeoutAt_ != kNever && now >= timeoutAt_) {
      timeoutAt_ = kNever;
      timeoutPending_ = true;
      moved = true;
    }
  }
  if (!paced_ && rxCount_ < RxCapacity()) moved |= TakeFromLine();
  if (moved) Update();
  return moved;
}

void Uart::Arm() {
  if (!installed_) return;
  HostLoop& loop = pc_.loop();
  loop.SetTimer(wakeTimer_, NextDue(true));
  loop.SetTimer(passTimer_, NextDue(false));
}

int64_t Uart::NextDue(bool withWakeSlack) const {
  int64_t due = timeoutAt_;
  if (paced_) {
    const bool slack = withWakeSlack && !pc_.clock().IsManual();
    if (txShifting_) due = std::min(due, txDoneNs_ + (slack ? kTxWakeSlackNs : 0));
    if (rxBusy_) due = std::min(due, rxHeld_ ? (rxCount_ < RxCapacity() ? 0 : kNever) : rxDoneNs_);
  }
  // The line holds bytes it may hand over (RTS is up again) and the
  // receiver has room for them: take them at once rather than at the next
  // tick. A receiver that is full waits for the program to read it.
  if (line_ && !(mcr_ & kMcrLoop) && line_->Available() > 0) {
    const bool room = paced_ ? !rxBusy_ : rxCount_ < RxCapacity();
    if (room) due = 0;
  }
  return due;
}

// ---- Interrupts --------------------------------------------------------------------

// IIR for each set of enabled causes, by the chip's priority: line status,
// received data, the FIFO time-out, THRE, modem status.
constexpr std::array<uint8_t, 32> kIirOfCauses = [] {
  std::array<uint8_t, 32> t{};
  for (unsigned c = 0; c < t.size(); ++c)
    t[c] = (c & kUartCauseLine)      ? kIirLineStatus
           : (c & kUartCauseRx)      ? kIirRxData
           : (c & kUartCauseTimeout) ? kIirTimeout
           : (c & kUartCauseThre)    ? kIirThre
           : (c & kUartCauseModem)   ? kIirModemStatus
                                       : kIirNone;
  return t;
}();

inline uint8_t Uart::CausesNow() const {
  uint8_t c = 0;
  if (lsrErrors_ & kLsrErrors) c |= kUartCauseLine;
  if (rxCount_ > 0) {  // an empty receiver is the usual case
    if (rxCount_ >= rxTriggerNow_)
      c |= kUartCauseRx;
    else if (timeoutPending_)
      c |= kUartCauseTimeout;
  }
  c |= causes_ & kUartCauseThre;  // THRE is kept only here
  if (msr_ & kMsrDeltas) c |= kUartCauseModem;
  return c;
}

inline void Uart::Update() {
  causes_ = CausesNow();
  Signal();
}

inline void Uart::Signal() {
  assert(causes_ == CausesNow());
  // The receive enable covers the time-out too.
  const unsigned enabled = ier_ | ((ier_ & kIerRxData) << 4);
  const uint8_t iir = kIirOfCauses[causes_ & enabled];
  iir_ = iir;
  const bool level = iir != kIirNone && irqWired_;
  if (level != irqLevel_) {
    irqLevel_ = level;
    if (installed_) pc_.pic().SetIrqLine(irq_, level);
  }
}

void Uart::Reassess() { Update(); }

}  // namespace zk::pc
