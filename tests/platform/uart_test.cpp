/*
 * Checks the UART model at register level, through the PC's ports, with a MemoryLine as the far
 * end. Most rules are rows of data: Rows() pairs a chip type with a script of Steps, each row
 * becomes a test of its own, and RunScript plays it on a fresh Bench. The Bench's interrupt
 * handler only counts, so a script can tell apart a cause inside the chip, the level of the IRQ
 * line and an interrupt taken. Time is a manual clock, moved by the scripts or by the PC's idle
 * sleep, so the pacing tests need no real waiting.
 */
#include "platform/uart.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc.h"
#include "support/memory_line.h"
#include "support/uart_hooks.h"

namespace zk::pc {
namespace {

constexpr uint16_t kBase = 0x3F8;
constexpr int kIrq = 4;
// For IRQ 4 this is vector 0Ch.
constexpr uint8_t kVector = kMasterVectorBase + kIrq;

// Register names as the scripts use them.
enum Reg : uint16_t {
  // Several names share an offset, as on the chip: RBR, THR and DLL, then IER and DLM, then IIR
  // and FCR. Reading or writing picks between some of them, and LCR bit 7 (DLAB) opens the divisor
  // pair, so a script has to set that bit before it uses DLL or DLM.
  RBR = kUartRbr, THR = kUartThr, DLL = kUartDll, IER = kUartIer, DLM = kUartDlm, IIR = kUartIir,
  FCR = kUartFcr, LCR = kUartLcr, MCR = kUartMcr, LSR = kUartLsr, MSR = kUartMsr, SCR = kUartScr,
};

// One step of a register script.
enum class Op {
  Out,         // write value to the register
  In,          // read the register, expect value
  Send,        // the far end sends text towards the UART
  Sent,        // the far end has received exactly text since the last Sent
  Pending,     // bytes the line still holds for the UART
  Dcd, Cts, Dsr, Ri,  // the far end sets a modem line (value 0/1)
  ErrNext,     // errors on the next received byte
  ErrNow,      // errors now
  RecvNow,     // a byte arrives at the receiver now (value), errors in arg
  Chars,       // the clock moves on by value character times
  Irq,         // the level on the IRQ line
  Ints,        // interrupts taken since the last Ints
  Paced,       // pacing on (1) or off (0)
  LineDtr, LineRts,  // what the far end sees of DTR / RTS
  LineBaud,    // the line settings the far end was given: baud, frame bits in arg
};

// The op decides which fields count; the others keep their defaults. text is only a view, so it
// needs storage that outlives the script, which the string literals in the rows have.
struct Step {
  Op op;
  int reg = 0;
  int value = 0;
  int arg = 0;
  std::string_view text = {};
};

Step W(int reg, int v) { return {Op::Out, reg, v}; }
Step R(int reg, int v) { return {Op::In, reg, v}; }
Step Send(std::string_view s) { return {Op::Send, 0, 0, 0, s}; }
Step Sent(std::string_view s) { return {Op::Sent, 0, 0, 0, s}; }
Step Pending(int n) { return {Op::Pending, 0, n}; }
// Serves both directions: with Dcd, Cts, Dsr or Ri it drives a modem line from the far end, with
// LineDtr or LineRts it checks what the UART puts out.
Step Line(Op op, int v) { return {op, 0, v}; }
Step ErrNext(int e) { return {Op::ErrNext, 0, e}; }
Step ErrNow(int e) { return {Op::ErrNow, 0, e}; }
Step RecvNow(int b, int e = 0) { return {Op::RecvNow, 0, b, e}; }
Step Chars(int n) { return {Op::Chars, 0, n}; }
Step Irq(int level) { return {Op::Irq, 0, level}; }
Step Ints(int n) { return {Op::Ints, 0, n}; }
Step Paced(int on) { return {Op::Paced, 0, on}; }
Step LineBaud(int baud, int frame) { return {Op::LineBaud, 0, baud, frame}; }

// A PC with one UART at 3F8h/IRQ 4 wired to a memory line, and a handler on
// the IRQ's vector that only counts and acknowledges the controller, so the
// scripts see exactly the edges the PIC latched.
struct Bench {
  // The order of the members matters: they are destroyed from the last to the first, so the UART
  // goes before the line and the PC it was given.
  std::unique_ptr<Pc> pc;
  MemoryLine line;
  std::unique_ptr<Uart> uart;
  int interrupts = 0;

  explicit Bench(UartType type) {
    PcOptions o;
    o.clock = std::make_unique<ManualClock>(0);
    pc = std::make_unique<Pc>(std::move(o));
    uart = std::make_unique<Uart>(*pc, type, kBase, kIrq);
    uart->Attach(&line);
    uart->Install();
    // The vector keeps this as its context, so a Bench has to stay at the address where it was
    // built.
    pc->SetIntVec(kVector, {[](void* ctx) {
                              auto* b = static_cast<Bench*>(ctx);
                              ++b->interrupts;
                              // Without this EOI, IRQ 4 would stay in service and block its own
                              // next request. The UART is left untouched, so its cause and the
                              // line stay up until the script clears them.
                              b->pc->Out(kPic1Command, kPicEoi);
                            },
                            this});
    // Opens IRQ 4 and leaves the other lines as they were: the mask B8h left by the BIOS becomes
    // A8h.
    pc->pic().set_mask(0, pc->pic().mask(0) & ~(1u << kIrq));
  }
  uint8_t In(int reg) { return pc->In(static_cast<uint16_t>(kBase + reg)); }
  void Out(int reg, int v) { pc->Out(static_cast<uint16_t>(kBase + reg), static_cast<uint8_t>(v)); }
};

// Plays the steps in order on one Bench. Steps that change the far end or the clock call Service
// afterwards, so that the UART has taken the change in before the next step looks at a register.
void RunScript(Bench& b, const std::vector<Step>& script) {
  for (std::size_t i = 0; i < script.size(); ++i) {
    const Step& s = script[i];
    // Counted from 1, so a failure names the step as one counts it in the row.
    SCOPED_TRACE("step " + std::to_string(i + 1));
    switch (s.op) {
      case Op::Out: b.Out(s.reg, s.value); break;
      case Op::In: EXPECT_EQ(b.In(s.reg), s.value) << "register " << s.reg; break;
      case Op::Send: b.line.Send(s.text); b.pc->Service(); break;
      case Op::Sent: EXPECT_EQ(b.line.TakeTransmitted(), s.text); break;
      case Op::Pending:
        // The UART first takes what it has room for; only the rest is counted.
        b.pc->Service();
        EXPECT_EQ(b.line.pending(), static_cast<std::size_t>(s.value)); break;
      case Op::Dcd: b.line.set_dcd(s.value); b.pc->Service(); break;
      case Op::Cts: b.line.set_cts(s.value); b.pc->Service(); break;
      case Op::Dsr: b.line.set_dsr(s.value); b.pc->Service(); break;
      case Op::Ri: b.line.set_ri(s.value); b.pc->Service(); break;
      case Op::ErrNext: UartTestHooks::InjectErrorsOnNextByte(*b.uart, static_cast<uint8_t>(s.value)); break;
      case Op::ErrNow: UartTestHooks::InjectErrorsNow(*b.uart, static_cast<uint8_t>(s.value)); break;
      case Op::RecvNow:
        UartTestHooks::ReceiveNow(*b.uart, static_cast<uint8_t>(s.value), static_cast<uint8_t>(s.arg));
        break;
      case Op::Chars:
        // charTimeNs is asked for at each step, so the time follows the divisor and frame in force
        // at that moment.
        b.pc->manualClock()->AdvanceNs(s.value * b.uart->charTimeNs());
        b.pc->Service();
        break;
      case Op::Irq: EXPECT_EQ(b.pc->pic().IrqLine(kIrq), s.value != 0); break;
      // Service lets a latched request reach the handler, and the count starts again at 0. In the
      // row on edges the first Ints finds 1; a second IER write with the same value leaves the
      // line high and gives 0; IER to 0 drops the line, and setting it again makes the rising edge
      // that gives 1.
      case Op::Ints:
        b.pc->Service();
        EXPECT_EQ(b.interrupts, s.value);
        b.interrupts = 0;
        break;
      case Op::Paced: b.uart->set_paced(s.value); break;
      case Op::LineDtr: EXPECT_EQ(b.line.dtr(), s.value != 0); break;
      case Op::LineRts: EXPECT_EQ(b.line.rts(), s.value != 0); break;
      case Op::LineBaud:
        EXPECT_EQ(b.line.baud(), static_cast<uint32_t>(s.value));
        EXPECT_EQ(b.line.lcr(), s.arg);
        break;
    }
  }
}

// The rule is both the failure message and the source of the test's name.
struct Row {
  const char* rule;
  UartType type;
  std::vector<Step> script;
};

// LSR with the transmitter idle, plus the given bits.
constexpr int Idle(int bits = 0) { return kLsrThre | kLsrTemt | bits; }
// MSR of a connected line: CTS, DSR and DCD on.
constexpr int kOnLine = kMsrCts | kMsrDsr | kMsrDcd;

constexpr UartType A = UartType::U16550A;

// The row on priorities shows how a script reads. With parity error, byte, empty transmitter and
// CTS change all pending and IER at 0Fh, IIR gives 06h first. Reading LSR clears that and uncovers
// 04h, reading RBR uncovers 02h, reading IIR itself clears 02h and uncovers 00h, and reading MSR
// leaves 01h, nothing pending. A step put in or left out shifts what the later reads see.
const std::vector<Row>& Rows() {
  // In the time-out row, FCR C1h sets trigger 14, so two bytes raise nothing. After three
  // character times IIR still reads C1h, after the fourth CCh. Reading one byte starts the count
  // afresh, so the other needs four more, and once the FIFO is empty eight character times bring
  // no time-out.
  static const std::vector<Row> rows = {
      // ---- IIR: priorities and what clears each cause ----
      {"nothing pending after reset", A, {R(IIR, 0x01), R(IER, 0x00), R(LSR, Idle()), R(MSR, kOnLine)}},
      {"causes masked in IER stay silent", A, {Send("a"), R(IIR, 0x01), R(LSR, Idle(kLsrDataReady))}},
      {"priority: line status, received data, THRE, modem status",
       A,
       {ErrNext(kLsrParity), Send("x"), Line(Op::Cts, 0), W(IER, 0x0F), R(IIR, 0x06),
        R(LSR, Idle(kLsrDataReady | kLsrParity)), R(IIR, 0x04), R(RBR, 'x'), R(IIR, 0x02), R(IIR, 0x00),
        R(MSR, kMsrDsr | kMsrDcd | kMsrDcts), R(IIR, 0x01)}},
      {"THRE on enabling it, cleared by reading IIR", A, {W(IER, 0x02), R(IIR, 0x02), R(IIR, 0x01)}},
      {"THRE again on an IER write with the bit already set",
       A,
       {W(IER, 0x02), R(IIR, 0x02), R(IIR, 0x01), W(IER, 0x02), R(IIR, 0x02)}},
      {"reading IIR keeps a THRE that a pending receive hides",
       A,
       {Send("a"), W(IER, 0x03), R(IIR, 0x04), R(IIR, 0x04), R(RBR, 'a'), R(IIR, 0x02), R(IIR, 0x01)}},
      {"unpaced THR write: the byte leaves at once and THRE comes back",
       A,
       {W(IER, 0x02), R(IIR, 0x02), R(IIR, 0x01), W(THR, 'h'), R(IIR, 0x02), W(THR, 'i'), R(LSR, Idle()),
        Sent("hi")}},
      {"writing THR clears THRE; it returns when the holding register empties",
       A,
       {Paced(1), W(THR, 'a'), W(IER, 0x02), R(IIR, 0x02), W(THR, 'b'), R(IIR, 0x01), R(LSR, 0x00),
        W(IER, 0x02), R(IIR, 0x01), Chars(1), Sent("a"), R(IIR, 0x02), R(LSR, kLsrThre), Chars(1),
        R(LSR, Idle()), Sent("b")}},
      {"reading LSR clears line status and error bits 1-4",
       A,
       {W(IER, 0x04), ErrNow(kLsrOverrun | kLsrFraming), R(IIR, 0x06), R(LSR, Idle(kLsrOverrun | kLsrFraming)),
        R(IIR, 0x01), R(LSR, Idle())}},
      {"reading MSR clears modem status and the change bits",
       A,
       {W(IER, 0x08), Line(Op::Dcd, 0), R(IIR, 0x00), R(MSR, kMsrCts | kMsrDsr | kMsrDdcd), R(IIR, 0x01),
        R(MSR, kMsrCts | kMsrDsr), Line(Op::Dsr, 0), Line(Op::Dcd, 1), R(MSR, kMsrCts | kMsrDcd | kMsrDdsr | kMsrDdcd)}},
      {"TERI only when RI falls",
       A,
       {W(IER, 0x08), Line(Op::Ri, 1), R(IIR, 0x01), R(MSR, kOnLine | kMsrRi), Line(Op::Ri, 0), R(IIR, 0x00),
        R(MSR, kOnLine | kMsrTeri), R(IIR, 0x01)}},
      // ---- FIFO ----
      {"16550A FIFO reads 11; trigger 4 waits for the fourth byte",
       A,
       {W(FCR, 0x41), R(IIR, 0xC1), W(IER, 0x01), Send("abc"), R(IIR, 0xC1), Send("d"), R(IIR, 0xC4),
        R(RBR, 'a'), R(IIR, 0xC1), R(RBR, 'b'), R(RBR, 'c'), R(RBR, 'd'), R(LSR, Idle())}},
      {"trigger 8", A, {W(FCR, 0x81), W(IER, 0x01), Send("1234567"), R(IIR, 0xC1), Send("8"), R(IIR, 0xC4)}},
      {"trigger 14",
       A,
       {W(FCR, 0xC1), W(IER, 0x01), Send("0123456789abc"), R(IIR, 0xC1), Send("d"), R(IIR, 0xC4)}},
      {"FIFO time-out after four character times without a read",
       A,
       {W(FCR, 0xC1), W(IER, 0x01), Send("ab"), Chars(3), R(IIR, 0xC1), Chars(1), R(IIR, 0xCC), R(RBR, 'a'),
        R(IIR, 0xC1), Chars(3), R(IIR, 0xC1), Chars(1), R(IIR, 0xCC), R(RBR, 'b'), Chars(8), R(IIR, 0xC1)}},
      {"the FIFO takes 16 bytes; the line keeps the rest",
       A,
       {W(FCR, 0x01), Send("0123456789abcdefXYZ"), Pending(3), R(RBR, '0'), Pending(2), R(LSR, Idle(kLsrDataReady))}},
      {"receive FIFO reset empties it; switching the FIFO off empties it too",
       A,
       {W(FCR, 0x01), Send("abc"), W(FCR, 0x03), R(LSR, Idle()), Send("de"), W(FCR, 0x00), R(IIR, 0x01),
        R(LSR, Idle())}},
      {"16550: FIFO reads 10 and holds one byte",
       UartType::U16550,
       {W(FCR, 0xC1), R(IIR, 0x81), W(IER, 0x01), Send("ab"), R(IIR, 0x84), Pending(1), R(RBR, 'a'),
        R(RBR, 'b'), R(IIR, 0x81), W(FCR, 0x00), R(IIR, 0x01)}},
      {"16450 has no FIFO but a scratch register",
       UartType::U16450,
       {W(FCR, 0xC1), R(IIR, 0x01), W(SCR, 0xF0), R(SCR, 0xF0), Send("ab"), Pending(1)}},
      {"8250 has no scratch register", UartType::U8250, {W(SCR, 0xF0), R(SCR, 0xFF), W(FCR, 0xC1), R(IIR, 0x01)}},
      // ---- Register read-back, divisor latch ----
      {"IER reads back its low four bits, MCR its low five",
       A,
       {W(IER, 0xFF), R(IER, 0x0F), W(MCR, 0xFF), R(MCR, 0x1F), W(IER, 0), W(MCR, 0)}},
      {"DLAB opens the divisor latch; the line hears the settings when it closes",
       A,
       {W(LCR, 0x80), W(DLL, 0x30), W(DLM, 0x00), R(DLL, 0x30), R(DLM, 0x00), LineBaud(9600, 0x03),
        W(LCR, 0x1B), LineBaud(2400, 0x1B), R(LCR, 0x1B)}},
      {"DTR and RTS reach the line",
       A,
       {W(MCR, 0x03), Line(Op::LineDtr, 1), Line(Op::LineRts, 1), W(MCR, 0x02), Line(Op::LineDtr, 0),
        Line(Op::LineRts, 1)}},
      // ---- Loopback ----
      {"loopback shows RTS, DTR, OUT1, OUT2 as CTS, DSR, RI, DCD",
       A,
       {W(MCR, 0x10), R(MSR, kMsrDcts | kMsrDdsr | kMsrDdcd), W(MCR, 0x12), R(MSR, kMsrCts | kMsrDcts),
        W(MCR, 0x11), R(MSR, kMsrDsr | kMsrDcts | kMsrDdsr), W(MCR, 0x14), R(MSR, kMsrRi | kMsrDdsr),
        W(MCR, 0x18), R(MSR, kMsrDcd | kMsrTeri | kMsrDdcd)}},
      {"loopback feeds the transmitter to the receiver, not the line",
       A,
       {W(MCR, 0x13), Line(Op::LineDtr, 0), Line(Op::LineRts, 0), Send("x"), W(THR, 'z'),
        R(LSR, Idle(kLsrDataReady)), R(RBR, 'z'), R(LSR, Idle()), Sent(""), Pending(1), W(MCR, 0x03),
        Line(Op::LineDtr, 1), R(RBR, 'x')}},
      // ---- Receive errors ----
      {"overrun without FIFO: the second byte overwrites the first",
       A,
       {RecvNow('a'), RecvNow('b'), R(LSR, Idle(kLsrDataReady | kLsrOverrun)), R(RBR, 'b'), R(LSR, Idle())}},
      {"overrun on a 16450: the same overwrite",
       UartType::U16450,
       {RecvNow('a'), RecvNow('b'), RecvNow('c'), R(LSR, Idle(kLsrDataReady | kLsrOverrun)), R(RBR, 'c'),
        R(LSR, Idle())}},
      {"overrun with the FIFO full",
       A,
       {W(FCR, 0x01), Send("0123456789abcdef"), RecvNow('!'), R(LSR, Idle(kLsrDataReady | kLsrOverrun)),
        R(RBR, '0')}},
      {"framing and parity on the next byte from the line",
       A,
       {ErrNext(kLsrFraming | kLsrParity), Send("qr"), R(LSR, Idle(kLsrDataReady | kLsrFraming | kLsrParity)),
        R(RBR, 'q'), R(LSR, Idle(kLsrDataReady)), R(RBR, 'r')}},
      {"an injected overrun loses the next byte from the line",
       A,
       {ErrNext(kLsrOverrun), Send("ab"), R(LSR, Idle(kLsrDataReady | kLsrOverrun)), R(RBR, 'b')}},
      {"a break brings its zero byte",
       A,
       {W(IER, 0x05), ErrNow(kLsrBreak), R(IIR, 0x06), R(LSR, Idle(kLsrDataReady | kLsrBreak)), R(IIR, 0x04),
        R(RBR, 0x00)}},
      {"errors in FIFO mode set LSR bit 7",
       A,
       {W(FCR, 0x01), RecvNow('p', kLsrParity), R(LSR, Idle(kLsrDataReady | kLsrParity | kLsrFifoError)),
        R(LSR, Idle(kLsrDataReady))}},
      // ---- The IRQ line ----
      {"OUT2 gates the interrupt onto the IRQ line",
       A,
       {W(IER, 0x01), Send("a"), Irq(0), Ints(0), W(MCR, 0x08), Irq(1), Ints(1), R(RBR, 'a'), Irq(0),
        W(MCR, 0x00), Send("b"), Irq(0), Ints(0)}},
      {"loopback holds OUT2 inactive: the interrupt stays inside the chip",
       A,
       {W(MCR, 0x18), W(IER, 0x01), W(THR, 'z'), R(IIR, 0x04), Irq(0), Ints(0), W(MCR, 0x08), Irq(1), Ints(1),
        R(RBR, 'z'), Irq(0)}},
      {"the PIC takes edges: IER to 0 and back raises a pending cause again",
       A,
       {W(MCR, 0x08), W(IER, 0x01), Send("a"), Ints(1), W(IER, 0x01), Ints(0), W(IER, 0x00), Irq(0),
        W(IER, 0x01), Irq(1), Ints(1)}},
      {"THRE interrupt per IER write while the holding register is empty",
       A,
       {W(MCR, 0x08), W(IER, 0x02), Ints(1), R(IIR, 0x02), Irq(0), W(IER, 0x02), Ints(1), W(IER, 0x02),
        Ints(0)}},
      // ---- Pacing ----
      {"paced receive: one byte per character time",
       A,
       {Paced(1), Send("abc"), R(LSR, Idle()), Chars(1), R(RBR, 'a'), R(LSR, Idle()), Chars(1),
        R(LSR, Idle(kLsrDataReady)), Chars(1), R(RBR, 'b'), Pending(0), R(RBR, 'c'), R(LSR, Idle())}},
      {"paced transmit through the FIFO, back to back",
       A,
       {Paced(1), W(FCR, 0x01), W(THR, '1'), W(THR, '2'), W(THR, '3'), R(LSR, 0x00), Chars(2), Sent("12"),
        R(LSR, 0x20), Chars(1), Sent("3"), R(LSR, Idle())}},
      {"switching pacing off sends what waits", A, {Paced(1), W(THR, 'a'), W(THR, 'b'), Paced(0), Sent("ab"), R(LSR, Idle())}},
  };
  return rows;
}

// The parameter is an index into Rows(), not a Row, so that the name generator and the test look
// up the same entry.
class UartScript : public ::testing::TestWithParam<std::size_t> {};

// Each row gets a Bench of its own, so no register, clock or line state passes from one script to
// the next.
TEST_P(UartScript, Rule) {
  const Row& row = Rows()[GetParam()];
  SCOPED_TRACE(row.rule);
  Bench b(row.type);
  RunScript(b, row.script);
}

// Range leaves out its end, so the indices run from 0 to the last row and a new row is picked up
// without a change here. Rows() is called while the tests are being registered, before main runs
// them; its function-local static is built on that first call.
INSTANTIATE_TEST_SUITE_P(Rules, UartScript, ::testing::Range<std::size_t>(0, Rows().size()),
                         [](const auto& info) {
                           std::string name;
                           // Test names take only letters, digits and underscores, so spaces and
                           // punctuation become underscores.
                           for (const char* p = Rows()[info.param].rule; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           // The index in front keeps names apart when two rules agree in their
                           // first 40 characters. Row 0 becomes 0_nothing_pending_after_reset.
                           return std::to_string(info.param) + "_" + name.substr(0, 40);
                         });


TEST(Uart, WithoutALineModemInputsAreLowAndBytesGoNowhere) {
  PcOptions o;
  o.clock = std::make_unique<ManualClock>(0);
  Pc pc(std::move(o));
  Uart uart(pc, UartType::U16550A, kBase, kIrq);
  uart.Install();
  EXPECT_EQ(pc.In(kBase + kUartMsr), 0x00);
  // The transmitter has to run empty with no line as well, or a program waiting for THRE would
  // hang.
  pc.Out(kBase + kUartThr, 'x');
  EXPECT_EQ(pc.In(kBase + kUartLsr), Idle());
  // Connecting a line takes its state without change bits.
  MemoryLine line;
  uart.Attach(&line);
  EXPECT_EQ(pc.In(kBase + kUartMsr), kOnLine);
  EXPECT_EQ(line.baud(), 9600u);
  uart.Uninstall();
  // Once uninstalled the UART no longer answers at its ports, and they read FFh.
  EXPECT_EQ(pc.In(kBase + kUartLsr), 0xFF);
}

TEST(Uart, UninstallDropsTheIrqLine) {
  Bench b(A);
  RunScript(b, {W(MCR, 0x08), W(IER, 0x02), Irq(1)});
  // The empty transmitter still holds the line high here. The PIC latches rising edges only, so a
  // line left up would hide the next request on it.
  b.uart->Uninstall();
  EXPECT_FALSE(b.pc->pic().IrqLine(kIrq));
}

TEST(Uart, CharacterTimeCountsEveryBitOnTheWire) {
  // The time is start, data, parity and stop bits times the divisor over 115200, cut to whole
  // nanoseconds. For 48 and 1Ah that is 1 + 7 + 1 + 1 = 10 bits, and 10 * 48 / 115200 s is
  // 4,166,666 ns. With 5 data bits the longer stop is 1.5 bits and not 2, hence the 7.5.
  struct Case {
    uint16_t divisor;
    uint8_t lcr;
    int64_t ns;
  } cases[] = {
      {12, 0x03, 1041666},   // 9600 8N1: 10 bits
      {48, 0x1A, 4166666},   // 2400 7E1: 10 bits
      {1, 0x07, 95486},      // 115200 8N2: 11 bits
      {1, 0x0F, 104166},     // 115200 8O2: 12 bits
      {384, 0x04, 25000000}, // 300 5N1.5: 7.5 bits
      {0, 0x03, 86805},      // divisor 0 runs as 1
  };
  for (const Case& c : cases) EXPECT_EQ(UartCharTimeNs(c.divisor, c.lcr), c.ns) << c.divisor << " " << int(c.lcr);
}

// At 2400 bps the PC's idle sleep wakes for each paced byte, and the bytes
// follow each other without gaps: 240 characters take exactly one second
// of the PC's clock, in both directions.
class UartPacing : public ::testing::Test {
 protected:
  void SetUp() override {
    b_.uart->set_paced(true);
    // 83h is 8N1 with DLAB set, so the next two writes reach the divisor: 115200 / 48 is 2400 bps.
    // The write of 03h below closes the latch again; without it offset 0 would stay the divisor
    // and not RBR and THR.
    b_.Out(LCR, 0x83);
    b_.Out(DLL, 48);
    b_.Out(DLM, 0);
    b_.Out(LCR, 0x03);
  }
  Bench b_{A};
  // 240 characters of 10 bits each are 2400 bits, one second at this speed. It also serves as the
  // tolerance in nanoseconds: each character time is cut to 4,166,666 ns, so 240 of them come to
  // 999,999,840, which is 160 short.
  static constexpr int kBytes = 240;
  static constexpr int64_t kOneSecondNs = 1000000000;
};

TEST_F(UartPacing, ReceiveWakesTheIdlePcForEachByte) {
  b_.line.Send(std::string(kBytes, 'r'));
  int64_t start = b_.pc->clock().NowNs();
  b_.pc->Service();
  // The first character is still on the wire, and the UART names the moment it ends as the next
  // one to wake for.
  EXPECT_EQ(b_.uart->NextDueNs(), start + b_.uart->charTimeNs());
  int got = 0;
  while (got < kBytes) {
    if (b_.In(LSR) & kLsrDataReady) {
      EXPECT_EQ(b_.In(RBR), 'r');
      ++got;
    } else {
      // An empty check is reported to the PC, so that its idle sleep can move the manual clock on
      // to the next character.
      b_.pc->NoteCheck();
    }
  }
  EXPECT_NEAR(b_.pc->clock().NowNs() - start, kOneSecondNs, kBytes);
}

TEST_F(UartPacing, PollingLsrForTheTransmitterLetsTimePass) {
  int64_t start = b_.pc->clock().NowNs();
  for (int i = 0; i < kBytes; ++i) {
    // The body is empty on purpose. Nothing but the LSR read can move the manual clock here, so
    // the loop ends only if polling lets time pass.
    while (!(b_.In(LSR) & kLsrThre)) {
    }
    b_.Out(THR, 't');
  }
  // THRE only tells that the holding register is empty; the last character may still be shifting
  // out. TEMT comes when it has left too, and only then are all 240 on the line and their time
  // over.
  while (!(b_.In(LSR) & kLsrTemt)) {
  }
  EXPECT_EQ(b_.line.transmitted(), std::string(kBytes, 't'));
  EXPECT_NEAR(b_.pc->clock().NowNs() - start, kOneSecondNs, kBytes);
}

TEST_F(UartPacing, AFullReceiverHoldsTheLineWithoutLoss) {
  b_.line.Send("abcdef");
  b_.pc->Service();
  // Ten character times would do for all six bytes, but without the FIFO the receiver has room for
  // one. The other five must wait on the line and not overrun it.
  b_.pc->manualClock()->AdvanceNs(10 * b_.uart->charTimeNs());
  b_.pc->Service();
  EXPECT_EQ(b_.uart->rxCount(), 1);
  EXPECT_EQ(b_.line.pending(), 5u);
  EXPECT_EQ(b_.uart->NextDueNs(), INT64_MAX);  // nothing to wake for until a read
  EXPECT_EQ(b_.In(RBR), 'a');
  EXPECT_EQ(b_.In(RBR), 'b');  // the held character comes in at once
  // 'b' had waited out its time, but 'c' starts only now and needs a character time of its own, so
  // no data is ready yet.
  EXPECT_EQ(b_.In(LSR), Idle());
  EXPECT_EQ(b_.In(LSR) & kLsrOverrun, 0);
}


// The line tells the UART of a modem change as it happens: the interrupt
// is up before the PC serves anything, and an MSR read shows the change.
TEST(Uart, ModemChangesReachTheUartAsTheLineTellsThem) {
  PcOptions o;
  o.clock = std::make_unique<ManualClock>(0);
  Pc pc(std::move(o));
  MemoryLine line;
  Uart uart(pc, UartType::U16550A, kBase, kIrq);
  uart.Attach(&line);
  uart.Install();
  // OUT2 has to be on, or the modem status cause would stay inside the chip and irqOutput low.
  pc.Out(kBase + kUartMcr, kMcrOut2);
  pc.Out(kBase + kUartIer, kIerModemStatus);
  EXPECT_FALSE(uart.irqOutput());
  line.set_dcd(false);
  EXPECT_TRUE(uart.irqOutput());
  // This read clears the change bits, so the next one shows the CTS change alone and DCD simply as
  // off.
  EXPECT_EQ(pc.In(kBase + kUartMsr), kMsrCts | kMsrDsr | kMsrDdcd);
  line.set_cts(false);
  EXPECT_EQ(pc.In(kBase + kUartMsr), kMsrDsr | kMsrDcts);
  // A line outlives the UART it was attached to: it tells nobody then.
  uart.Attach(nullptr);
  {
    Uart other(pc, UartType::U16550A, kBase + 0x100, kIrq);
    other.Attach(&line);
  }
  // Neither UART is attached by now, and one is already destroyed. The line must not call either,
  // and the MSR below stays 0 without a change bit for DSR.
  line.set_dsr(false);
  EXPECT_EQ(pc.In(kBase + kUartMsr), 0);
}

}  // namespace
}  // namespace zk::pc
