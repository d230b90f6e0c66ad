// An 8250-family UART on the PC's I/O bus: eight registers at base+0..7
// (with the divisor latch under DLAB), receive and transmit FIFOs on the
// 16550A, and an interrupt output that OUT2 connects to the PC's IRQ line.
// The wire side is a SerialLine; without one, DCD, DSR and CTS read low.
//
// Every register access and every event (a byte in, a byte out, a modem
// line change, a FIFO time-out) ends in Update(), which works out the
// highest-priority pending cause for IIR and sets the IRQ line from it, so
// the interrupt rules live in one place.
//
// Unpaced, bytes move as fast as the program and the line take them: the
// transmitter hands each byte to the line as it is written, and the
// receiver takes bytes from the line whenever it has room. Paced, one
// character time (start, data, parity and stop bits at 115200/divisor bits
// a second) passes on the PC's clock for every byte in each direction.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/io_bus.h"
#include "platform/serial_line.h"

namespace zk::pc {

class Pc;

// Register offsets from the base address.
inline constexpr uint16_t kUartRbr = 0;  // read: receive buffer
inline constexpr uint16_t kUartThr = 0;  // write: transmit holding register
inline constexpr uint16_t kUartDll = 0;  // divisor latch low (DLAB)
inline constexpr uint16_t kUartIer = 1;  // interrupt enable
inline constexpr uint16_t kUartDlm = 1;  // divisor latch high (DLAB)
inline constexpr uint16_t kUartIir = 2;  // read: interrupt identification
inline constexpr uint16_t kUartFcr = 2;  // write: FIFO control
inline constexpr uint16_t kUartLcr = 3;  // line control
inline constexpr uint16_t kUartMcr = 4;  // modem control
inline constexpr uint16_t kUartLsr = 5;  // line status
inline constexpr uint16_t kUartMsr = 6;  // modem status
inline constexpr uint16_t kUartScr = 7;  // scratch
inline constexpr uint16_t kUartPortCount = 8;

// IER
inline constexpr uint8_t kIerRxData = 0x01;
inline constexpr uint8_t kIerThre = 0x02;
inline constexpr uint8_t kIerLineStatus = 0x04;
inline constexpr uint8_t kIerModemStatus = 0x08;
inline constexpr uint8_t kIerMask = 0x0F;

// IIR: bit 0 set when nothing is pending; bits 3-1 the cause; bits 7-6 the
// FIFO state (00 off, 10 on but not working, 11 on).
inline constexpr uint8_t kIirNone = 0x01;
inline constexpr uint8_t kIirModemStatus = 0x00;
inline constexpr uint8_t kIirThre = 0x02;
inline constexpr uint8_t kIirRxData = 0x04;
inline constexpr uint8_t kIirLineStatus = 0x06;
inline constexpr uint8_t kIirTimeout = 0x0C;
inline constexpr uint8_t kIirFifoNotWorking = 0x80;
inline constexpr uint8_t kIirFifoOn = 0xC0;

// The interrupt causes a UART keeps pending: bits 0-3 line up with IER's
// enables; the FIFO time-out comes under the receive enable.
inline constexpr uint8_t kUartCauseRx = 0x01;
inline constexpr uint8_t kUartCauseThre = 0x02;
inline constexpr uint8_t kUartCauseLine = 0x04;
inline constexpr uint8_t kUartCauseModem = 0x08;
inline constexpr uint8_t kUartCauseTimeout = 0x10;

// FCR
inline constexpr uint8_t kFcrEnable = 0x01;
inline constexpr uint8_t kFcrRxReset = 0x02;
inline constexpr uint8_t kFcrTxReset = 0x04;
inline constexpr uint8_t kFcrTriggerMask = 0xC0;  // 00: 1, 40: 4, 80: 8, C0: 14 bytes

// LCR
inline constexpr uint8_t kLcrWordMask = 0x03;  // data bits - 5
inline constexpr uint8_t kLcrStop2 = 0x04;
inline constexpr uint8_t kLcrParity = 0x08;
inline constexpr uint8_t kLcrBreak = 0x40;
inline constexpr uint8_t kLcrDlab = 0x80;
inline constexpr uint8_t kLcrFrameMask = 0x3F;  // word, stop, parity bits

// MCR
inline constexpr uint8_t kMcrDtr = 0x01;
inline constexpr uint8_t kMcrRts = 0x02;
inline constexpr uint8_t kMcrOut1 = 0x04;
inline constexpr uint8_t kMcrOut2 = 0x08;
inline constexpr uint8_t kMcrLoop = 0x10;
inline constexpr uint8_t kMcrMask = 0x1F;

// LSR
inline constexpr uint8_t kLsrDataReady = 0x01;
inline constexpr uint8_t kLsrOverrun = 0x02;
inline constexpr uint8_t kLsrParity = 0x04;
inline constexpr uint8_t kLsrFraming = 0x08;
inline constexpr uint8_t kLsrBreak = 0x10;
inline constexpr uint8_t kLsrThre = 0x20;
inline constexpr uint8_t kLsrTemt = 0x40;
inline constexpr uint8_t kLsrFifoError = 0x80;
inline constexpr uint8_t kLsrErrors = kLsrOverrun | kLsrParity | kLsrFraming | kLsrBreak;

// MSR
inline constexpr uint8_t kMsrDcts = 0x01;
inline constexpr uint8_t kMsrDdsr = 0x02;
inline constexpr uint8_t kMsrTeri = 0x04;
inline constexpr uint8_t kMsrDdcd = 0x08;
inline constexpr uint8_t kMsrDeltas = 0x0F;
inline constexpr uint8_t kMsrCts = 0x10;
inline constexpr uint8_t kMsrDsr = 0x20;
inline constexpr uint8_t kMsrRi = 0x40;
inline constexpr uint8_t kMsrDcd = 0x80;

inline constexpr uint32_t kUartDivisorBase = 115200;  // baud = 115200 / divisor
inline constexpr int kUartFifoSize = 16;
inline constexpr int kUartTimeoutChars = 4;  // FIFO time-out, in character times
// What the chip holds before a program sets it: 9600 bps, 8 data bits, no
// parity, 1 stop bit.
inline constexpr uint16_t kUartResetDivisor = 12;
inline constexpr uint8_t kUartResetLcr = 0x03;

enum class UartType {
  U8250,    // no scratch register
  U16450,   // scratch register, no FIFO
  U16550,   // FIFO that does not work: IIR bits 7-6 read 10, one-byte receiver
  U16550A,  // working 16-byte FIFOs: IIR bits 7-6 read 11
};
// "8250", "16450", "16550", "16550a" (any case); nullopt for anything else.
std::optional<UartType> UartTypeFromName(std::string_view name);

// Nanoseconds one character takes on the wire: start bit, data bits, parity
// bit, stop bits (1.5 with 5 data bits and two stop bits selected).
int64_t UartCharTimeNs(uint16_t divisor, uint8_t lcr);

class Uart : public IoDevice, private SerialLine::Listener {
 public:
  Uart(Pc& pc, UartType type = UartType::U16550A, uint16_t base = 0x3F8, int irq = 4);
  ~Uart() override;
  Uart(const Uart&) = delete;
  Uart& operator=(const Uart&) = delete;

  // The wire: nullptr when nothing is connected (DCD, DSR, CTS low). The
  // program's first register access after attaching (once installed) lets
  // the line answer its call (SerialLine::Answer). The
  // UART drives the line's DTR/RTS, line settings and break at once (the
  // line does its own host work on the host loop). Attaching takes
  // the line's modem inputs without change bits; the UART listens to the
  // line from then on, and takes every later change as the line tells it
  // (SerialLine::Listener), as well as on every MSR read.
  void Attach(SerialLine* line);
  SerialLine* line() const { return line_; }
  // The line behind the port wants RTS/CTS flow control from the program.
  bool lineFlowControlled() const { return line_ && line_->FlowControlled(); }
  // Maps base..base+7 on the PC's bus and registers with the PC's host loop.
  void Install();
  void Uninstall();
  bool installed() const { return installed_; }
  // Bytes move at the programmed line speed on the PC's clock.
  void set_paced(bool on);
  bool paced() const { return paced_; }

  // The name the trace gives the port ("COM1"); by default the usual name
  // of its base address, else the address.
  void set_trace_name(std::string_view name);
  const std::string& trace_name() const { return traceName_; }

  UartType type() const { return type_; }
  uint16_t base() const { return base_; }
  int irq() const { return irq_; }

  // ---- State, for tests and the host side ----
  uint16_t divisor() const { return divisor_; }
  uint32_t baud() const;
  uint8_t lcr() const { return lcr_; }
  uint8_t mcr() const { return mcr_; }
  int64_t charTimeNs() const { return charNs_; }
  bool irqOutput() const { return irqLevel_; }  // the level driven onto the IRQ line
  int rxCount() const { return rxCount_; }      // bytes waiting in RBR / the receive FIFO

  // ---- IoDevice ----
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

  // The next moment the UART has work on the host loop (a character's end,
  // the receive time-out, bytes the line may hand over), with the wake slack
  // on the real clock: what its waking timer is set to.
  int64_t NextDueNs() const { return NextDue(true); }

 private:
  // Line errors a test puts on the receiver (tests/support/uart_hooks.h).
  friend struct UartTestHooks;

  bool FifoWorks() const { return fifoOn_ && type_ == UartType::U16550A; }
  int RxCapacity() const { return FifoWorks() ? kUartFifoSize : 1; }
  int TxCapacity() const { return FifoWorks() ? kUartFifoSize : 1; }
  int RxTrigger() const { return FifoWorks() ? rxTrigger_ : 1; }
  bool ThrEmpty() const { return txCount_ == 0; }
  int64_t Now() const;

  void AnswerLine();  // the program's first access: the line's caller is awaited
  // A register's access, reg 0-7 from the base (the bus's handlers and the
  // virtual In/Out both end here).
  uint8_t Read(uint16_t reg);
  void Write(uint16_t reg, uint8_t value);
  template <uint16_t Reg, bool Answering>
  static uint8_t ReadAt(IoDevice& d, uint16_t port);
  template <uint16_t Reg, bool Answering>
  static void WriteAt(IoDevice& d, uint16_t port, uint8_t value);
  template <bool Answering, uint16_t... Regs>
  static constexpr std::array<PortHandlers, kUartPortCount> RegisterHandlers(std::integer_sequence<uint16_t, Regs...>);
  // The registers on the bus, answering the line first while that is due;
  // install: all of them, else those still mapped to this UART.
  void MapRegisters(bool install);
  // The hot registers, inline in their handlers.
  [[gnu::always_inline]] inline uint8_t ReadRbr();
  [[gnu::always_inline]] inline uint8_t ReadIir();
  [[gnu::always_inline]] inline uint8_t ReadLsr();
  uint8_t ReadMsr();
  [[gnu::always_inline]] inline void WriteThr(uint8_t v);
  [[gnu::always_inline]] inline void WriteIer(uint8_t v);
  void WriteFcr(uint8_t v);
  void WriteLcr(uint8_t v);
  void WriteMcr(uint8_t v);

  void Receive(uint8_t byte, uint8_t errors);  // a byte enters the receiver
  void ClearRx();
  void ClearTx();
  void Send(uint8_t byte);  // a byte leaves the transmitter
  void LoadShifter(int64_t startNs);
  bool StepTransmitter(int64_t now);
  bool StepReceiver(int64_t now);
  bool TakeFromLine();  // unpaced: fill the receiver from the line
  bool RefreshModemStatus();
  uint8_t ModemInputs() const;
  void ForwardModemControl(bool force);
  void ForwardLineSettings(bool force);
  void ForwardBreak(bool force);
  void RestartTimeout();
  // The UART's host work: the paced transmitter and receiver stepped, the
  // time-out, an unpaced receiver filled from the line. True when anything
  // moved.
  bool ServeLine();
  int64_t NextDue(bool withWakeSlack) const;
  // Sets the loop's timers to the next moment of work: a waking one (with
  // the wake slack) for sleeps, a pass timer at the exact time for passes
  // while the PC is busy. Called wherever that moment can change.
  void Arm();
  // Inline in every register access and event of uart.cpp; Reassess is
  // the same for callers elsewhere (the test hooks). Update finds the
  // pending causes afresh; a register whose access changes only IER or
  // THRE sets those in causes_ and signals them (Signal: IIR and the IRQ
  // line from causes_ and IER).
  [[gnu::always_inline]] inline void Update();
  [[gnu::always_inline]] inline void Signal();
  [[gnu::always_inline]] inline uint8_t CausesNow() const;
  void Reassess();
  void ModemInputsChanged() override;
  void BytesArrived() override;
  void LineGone() override {
    line_ = nullptr;
    UpdateAnswerDue();
  }
  [[gnu::cold, gnu::noinline]] void TraceLine(const char* what);
  [[gnu::cold, gnu::noinline]] void TraceByte(bool out, uint8_t byte, bool lost);
  Pc& pc_;
  const UartType type_;
  const uint16_t base_;
  const int irq_;
  SerialLine* line_ = nullptr;
  bool answered_ = false;  // the line was told the program uses the port
  // A line is attached, the UART installed and the line not yet answered:
  // the next register access answers it (the bus's handlers for the
  // registers do, until then).
  bool answerDue_ = false;
  void UpdateAnswerDue();
  bool installed_ = false;
  bool paced_ = false;

  // Registers.
  uint8_t ier_ = 0;
  uint8_t lcr_ = kUartResetLcr;
  uint8_t mcr_ = 0;
  uint8_t msr_ = 0;
  uint8_t scr_ = 0;
  uint8_t lsrErrors_ = 0;  // LSR bits 1-4 and 7, until LSR is read
  uint16_t divisor_ = kUartResetDivisor;
  uint8_t iir_ = kIirNone;  // the cause Update() found
  bool fifoOn_ = false;
  int rxTrigger_ = 1;
  // Derived, for the registers read on every interrupt: RxTrigger() as
  // the FIFO control last set it, whether MCR wires the interrupt output to
  // the IRQ line, and IIR's FIFO bits.
  int rxTriggerNow_ = 1;
  bool irqWired_ = false;
  uint8_t iirFifoBits_ = 0;  // IIR bits 7-6 for the FIFO state

  // Interrupt state: the pending causes as Update last found them. A THRE
  // interrupt pending is kept in it alone (it is an event, not a state of
  // the registers: raised as the holding register empties or IER enables
  // it, answered by an IIR read or a THR write).
  uint8_t causes_ = 0;
  bool timeoutPending_ = false;
  bool irqLevel_ = false;

  // Receiver: RBR or the FIFO, oldest first.
  std::array<uint8_t, kUartFifoSize> rx_{};
  int rxHead_ = 0;
  int rxCount_ = 0;
  uint8_t rxLast_ = 0;  // what RBR reads when empty
  uint8_t nextErrors_ = 0;
  static constexpr int64_t kNever = INT64_MAX;
  int64_t timeoutAt_ = kNever;
  // Paced receiver: a character shifting in from the line.
  bool rxBusy_ = false;
  bool rxIdle_ = true;  // the line was found empty: the next character starts when seen
  bool rxHeld_ = false; // a character is complete but the receiver has no room
  int64_t rxDoneNs_ = 0;
  int64_t rxNextStartNs_ = 0;

  // Transmitter: THR or the FIFO, and (paced) the shift register.
  std::array<uint8_t, kUartFifoSize> tx_{};
  int txHead_ = 0;
  int txCount_ = 0;
  bool txShifting_ = false;
  uint8_t txShift_ = 0;
  int64_t txDoneNs_ = 0;
  // Paced, the characters keep the line's own timeline: one written within
  // kTxCatchUpNs of the last one's end starts at that end, not at the
  // moment the program got to it, so a late wake costs no line time; after
  // a longer pause the line starts afresh from the present.
  static constexpr int64_t kTxCatchUpNs = 4'000'000;
  // On the real clock the PC wakes for the transmitter this long after a
  // character's end (the catch-up makes up for it): one wake for every few
  // characters at high speeds rather than one each.
  static constexpr int64_t kTxWakeSlackNs = 2'000'000;
  int64_t txLastEndNs_ = INT64_MIN / 2;
  int64_t TxStartNs(int64_t now) const {
    return now - txLastEndNs_ <= std::max(kTxCatchUpNs, charNs_) ? std::min(now, txLastEndNs_) : now;
  }

  int64_t charNs_;

  // What the line was last told.
  bool sentDtr_ = false, sentRts_ = false, sentBreak_ = false;
  bool loopBreak_ = false;  // break on while in loopback
  uint32_t sentBaud_ = 0;
  uint8_t sentFrame_ = 0;

  std::string traceName_, traceIn_, traceOut_;  // "COM1", "COM1 in ", "COM1 out"

  // On the PC's host loop while installed.
  int wakeTimer_ = -1;
  int passTimer_ = -1;
  int beforeSleep_ = -1;
};

}  // namespace zk::pc
