// The processor's interrupt flag and the delivery of hardware interrupts.
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/manual_pc.h"
#include "platform/pc.h"

namespace zk::pc {
namespace {

constexpr int kIrqA = 3;  // vector 0Bh
constexpr int kIrqB = 4;  // vector 0Ch

// A handler that records what it sees and acknowledges the controller.
struct Probe {
  Pc* pc;
  int irq;
  std::vector<std::string>* log;
  // Runs between the two log entries, before the line drops and the EOI goes out; if it throws,
  // ProbeIsr does neither.
  std::function<void()> body{};
  int calls = 0;
  // Starts at the opposite of what the tests expect, as inInterrupt does, so the values cannot
  // look right before a handler has run.
  bool flagInside = true;
  bool inInterrupt = false;
};

void ProbeIsr(void* ctx) {
  auto* p = static_cast<Probe*>(ctx);
  ++p->calls;
  p->flagInside = p->pc->InterruptFlag();
  p->inInterrupt = p->pc->InInterrupt();
  p->log->push_back("enter " + std::to_string(p->irq));
  if (p->body) p->body();
  // The controller latches rising edges only, so a line left high would make the next raise of
  // this IRQ go unnoticed.
  p->pc->pic().SetIrqLine(p->irq, false);
  p->log->push_back("leave " + std::to_string(p->irq));
  // Until this EOI the IRQ stays in service and holds back itself and the lower priorities.
  p->pc->Out(kPic1Command, kPicEoi);
}

class InterruptsTest : public ::testing::Test {
 protected:
  InterruptsTest() : pc_(ManualOptions()) {
    // A fresh controller has mask 0xB8, whose bits 3 and 4 are set; zero opens both test lines.
    pc_.Out(kPic1Data, 0x00);
    pc_.SetIntVec(kMasterVectorBase + kIrqA, {&ProbeIsr, &a_});
    pc_.SetIntVec(kMasterVectorBase + kIrqB, {&ProbeIsr, &b_});
  }
  Pc pc_;
  std::vector<std::string> log_;
  Probe a_{&pc_, kIrqA, &log_};
  Probe b_{&pc_, kIrqB, &log_};
};

TEST_F(InterruptsTest, DisableReturnsThePreviousFlagAndRestorePutsItBack) {
  EXPECT_TRUE(pc_.InterruptFlag());
  bool outer = pc_.DisableInterrupts();
  bool inner = pc_.DisableInterrupts();
  EXPECT_TRUE(outer);
  EXPECT_FALSE(inner);
  // The inner call found the flag already clear and returned false, so nested sections can each
  // restore what they got without the inner one enabling interrupts too early.
  pc_.RestoreInterrupts(inner);
  EXPECT_FALSE(pc_.InterruptFlag());  // the inner section leaves it clear
  pc_.RestoreInterrupts(outer);
  EXPECT_TRUE(pc_.InterruptFlag());
}

TEST_F(InterruptsTest, APendingRequestComesAtTheNextPlatformCall) {
  struct Case {
    const char* call;
    std::function<void(Pc&)> run;
  } cases[] = {
      {"port read", [](Pc& pc) { pc.In(0x3F8); }},
      {"port write", [](Pc& pc) { pc.Out(0x80, 0); }},
      {"tick read", [](Pc& pc) { pc.ReadTickCount(); }},
      {"key test", [](Pc& pc) { pc.KeyPressed(); }},
      {"delay", [](Pc& pc) { pc.Delay(1); }},
      {"restoring the flag", [](Pc& pc) { pc.RestoreInterrupts(true); }},
      {"enabling", [](Pc& pc) { pc.EnableInterrupts(); }},
  };
  // The handler lowers the line in each round, so every case begins with a new edge. Raising it
  // only tells the controller; the count stays 0 until the platform call under test delivers the
  // request.
  for (const Case& c : cases) {
    a_.calls = 0;
    pc_.pic().SetIrqLine(kIrqA, true);  // the device raises its line
    EXPECT_EQ(a_.calls, 0) << c.call;
    c.run(pc_);
    EXPECT_EQ(a_.calls, 1) << c.call;
    EXPECT_FALSE(a_.flagInside) << c.call;
    EXPECT_TRUE(a_.inInterrupt) << c.call;
    EXPECT_TRUE(pc_.InterruptFlag()) << c.call;
    EXPECT_FALSE(pc_.InInterrupt()) << c.call;
  }
}

TEST_F(InterruptsTest, NothingComesWhileTheFlagIsClear) {
  bool was = pc_.DisableInterrupts();
  pc_.pic().SetIrqLine(kIrqA, true);
  pc_.In(0x3F8);
  pc_.Out(0x80, 0);
  pc_.ReadTickCount();
  pc_.KeyPressed();
  pc_.Delay(10);
  // With the flag already clear this returns false, so restoring it delivers nothing. Only
  // restoring the outer value, true, lets the one latched request through.
  bool again = pc_.DisableInterrupts();
  pc_.RestoreInterrupts(again);
  EXPECT_EQ(a_.calls, 0);
  pc_.RestoreInterrupts(was);
  EXPECT_EQ(a_.calls, 1);
}

TEST_F(InterruptsTest, ARequestWhileMaskedComesAtTheUnmask) {
  // 1 << 3 gives mask 0x08, which closes IRQ 3 alone. The request stays latched, and the port
  // write that clears the mask is itself the platform call that delivers it.
  pc_.Out(kPic1Data, 1 << kIrqA);
  pc_.pic().SetIrqLine(kIrqA, true);
  pc_.In(0x3F8);
  pc_.Delay(5);
  EXPECT_EQ(a_.calls, 0);
  pc_.Out(kPic1Data, 0x00);
  EXPECT_EQ(a_.calls, 1);
}

TEST_F(InterruptsTest, HandlersNeverNest) {
  // B (lower priority) acknowledges first, then raises A and makes platform
  // calls: A must wait until B has returned.
  b_.body = [this] {
    pc_.Out(kPic1Command, kPicEoi);
    pc_.pic().SetIrqLine(kIrqA, true);
    pc_.In(0x3F8);
    pc_.EnableInterrupts();  // even an STI inside the handler does not nest
    pc_.ReadTickCount();
  };
  pc_.pic().SetIrqLine(kIrqB, true);
  // This single read serves both: B is delivered, and once it has returned the request for A
  // follows before the read is done.
  pc_.In(0x3F8);
  EXPECT_EQ(log_, (std::vector<std::string>{"enter 4", "leave 4", "enter 3", "leave 3"}));
}

// The halt is an exception that leaves ProbeIsr before its line drop and EOI. The PC must still
// reset its flag and in-interrupt state, but IRQ 3 stays in service and would block the lower IRQ
// 4, so the test sends the EOI itself before raising B.
TEST_F(InterruptsTest, AHaltInsideAHandlerLeavesTheMachineUsable) {
  a_.body = [this] { pc_.Halt(7); };
  pc_.pic().SetIrqLine(kIrqA, true);
  try {
    pc_.In(0x3F8);
    FAIL() << "no halt";
  } catch (const ProgramHalt& h) {
    EXPECT_EQ(h.code, 7);
  }
  EXPECT_TRUE(pc_.InterruptFlag());
  EXPECT_FALSE(pc_.InInterrupt());
  // Later platform calls still serve interrupts.
  pc_.Out(kPic1Command, kPicEoi);
  a_.body = nullptr;
  pc_.pic().SetIrqLine(kIrqB, true);
  pc_.In(0x3F8);
  EXPECT_EQ(b_.calls, 1);
}

}  // namespace
}  // namespace zk::pc
