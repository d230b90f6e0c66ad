#include "platform/pic.h"

#include <gtest/gtest.h>

#include "platform/manual_pc.h"
#include "platform/pc.h"

namespace zk::pc {
namespace {

// A controller pair with every line open.
Pic OpenPic() {
  Pic p;
  p.Out(kPic1Data, 0x00);
  p.Out(kPic2Data, 0x00);
  return p;
}

void Pulse(Pic& p, int irq) {
  p.SetIrqLine(irq, false);
  p.SetIrqLine(irq, true);
}

TEST(Pic, MasksAtTheDataPorts) {
  Pic p;
  EXPECT_EQ(p.In(kPic1Data), 0xB8);  // as the BIOS leaves it: 0, 1, 2, 6 open
  EXPECT_EQ(p.In(kPic2Data), 0xFF);
  p.Out(kPic1Data, 0xEF);  // open IRQ 4
  EXPECT_EQ(p.In(kPic1Data), 0xEF);
  p.SetIrqLine(3, true);  // masked
  EXPECT_FALSE(p.PendingVector());
  p.SetIrqLine(4, true);
  EXPECT_EQ(p.PendingVector(), 0x0C);
  // A request latched while masked comes once unmasked.
  p.Out(kPic1Data, 0xE7);
  ASSERT_EQ(p.Acknowledge(), 0x0B);
  p.Out(kPic1Command, kPicEoi);
  ASSERT_EQ(p.Acknowledge(), 0x0C);
  p.Out(kPic1Command, kPicEoi);
  EXPECT_FALSE(p.Acknowledge());
}

TEST(Pic, SlaveLinesCascadeThroughIrq2) {
  struct Case {
    uint8_t masterMask, slaveMask;
    int irq;
    std::optional<uint8_t> vector;
  } cases[] = {
      {0xFB, 0x00, 8, 0x70},  {0xFB, 0x00, 10, 0x72}, {0xFB, 0x00, 15, 0x77},
      {0xFB, 0x04, 10, std::nullopt},  // masked on the slave
      {0xFF, 0x00, 10, std::nullopt},  // the cascade masked on the master
  };
  for (const Case& c : cases) {
    Pic p;
    p.Out(kPic1Data, c.masterMask);
    p.Out(kPic2Data, c.slaveMask);
    p.SetIrqLine(c.irq, true);
    EXPECT_EQ(p.Acknowledge(), c.vector) << c.irq;
    if (!c.vector) continue;
    EXPECT_EQ(p.inService(1), 1 << (c.irq - 8));
    EXPECT_EQ(p.inService(0), 1 << kCascadeIrq);
    p.Out(kPic2Command, kPicEoi);
    p.Out(kPic1Command, kPicEoi);
    EXPECT_EQ(p.inService(0) | p.inService(1), 0);
  }
}

TEST(Pic, EdgesLatchOnce) {
  Pic p = OpenPic();
  p.SetIrqLine(4, true);
  p.SetIrqLine(4, true);  // held high: no second edge
  ASSERT_EQ(p.Acknowledge(), 0x0C);
  p.Out(kPic1Command, kPicEoi);
  EXPECT_FALSE(p.Acknowledge());
  Pulse(p, 4);  // a new edge
  EXPECT_EQ(p.Acknowledge(), 0x0C);
}

TEST(Pic, InServiceBlocksItselfAndLowerUntilEoi) {
  Pic p = OpenPic();
  p.SetIrqLine(4, true);
  ASSERT_EQ(p.Acknowledge(), 0x0C);
  Pulse(p, 4);
  p.SetIrqLine(5, true);
  p.SetIrqLine(11, true);  // via IRQ 2: higher than 4
  EXPECT_EQ(p.Acknowledge(), 0x73);
  EXPECT_FALSE(p.Acknowledge());  // the cascade in service blocks 2 to 7
  p.Out(kPic2Command, kPicEoi);
  p.Out(kPic1Command, kPicEoi);  // ends IRQ 2, the highest in service
  EXPECT_EQ(p.inService(0), 1 << 4);
  EXPECT_FALSE(p.Acknowledge());
  p.Out(kPic1Command, kPicEoi);
  EXPECT_EQ(p.Acknowledge(), 0x0C);  // the second edge of 4 waited
  p.Out(kPic1Command, kPicSpecificEoi | 4);
  EXPECT_EQ(p.Acknowledge(), 0x0D);
}

TEST(Pic, ReadsRequestOrServiceRegister) {
  Pic p = OpenPic();
  p.SetIrqLine(3, true);
  p.SetIrqLine(4, true);
  p.Acknowledge();
  EXPECT_EQ(p.In(kPic1Command), 1 << 4);  // IRR by default
  p.Out(kPic1Command, 0x0B);              // OCW3: read ISR
  EXPECT_EQ(p.In(kPic1Command), 1 << 3);
  p.Out(kPic1Command, 0x0A);  // read IRR
  EXPECT_EQ(p.In(kPic1Command), 1 << 4);
}

TEST(Pic, UnhookedVectorsAcknowledgeTheController) {
  Pc pc(ManualOptions());
  pc.Out(kPic1Data, 0x00);
  pc.Out(kPic2Data, 0x00);
  for (int irq : {3, 5, 7, 9, 12}) {
    pc.pic().SetIrqLine(irq, true);
    pc.In(0x80);
    EXPECT_EQ(pc.pic().inService(0) | pc.pic().inService(1), 0) << irq;
    EXPECT_EQ(pc.pic().requests(0) | pc.pic().requests(1), 0) << irq;
  }
}

}  // namespace
}  // namespace zk::pc
