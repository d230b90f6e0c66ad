/*
 * Checks how port reads and writes find their device, first on a bare bus and then through the CGA
 * status port of a whole PC. The stub devices answer each read with a fixed tag, so the value read
 * shows which device holds a port. The last test polls the status port as a program would and
 * bounds each wait.
 */
#include "platform/io_bus.h"

#include <gtest/gtest.h>

#include "platform/manual_pc.h"
#include "platform/pc.h"

namespace zk::pc {
namespace {

// A device that answers with its tag and remembers the last write.
struct Tagged : IoDevice {
  explicit Tagged(uint8_t t) : tag(t) {}
  uint8_t In(uint16_t) override { return tag; }
  void Out(uint16_t port, uint8_t value) override {
    lastPort = port;
    lastValue = value;
  }
  uint8_t tag;
  uint16_t lastPort = 0;
  uint8_t lastValue = 0;
};

TEST(IoBus, UnmappedPortsReadFFAndIgnoreWrites) {
  IoBus bus;
  Tagged uart(0x11);
  bus.Map(0x3F8, 8, &uart);
  // Eight ports from 0x3F8 end at 0x3FF, so 0x3F7 and 0x400 probe just outside each end.
  EXPECT_EQ(bus.In(0x2F8), 0xFF);
  EXPECT_EQ(bus.In(0x3F7), 0xFF);
  EXPECT_EQ(bus.In(0x400), 0xFF);
  EXPECT_EQ(bus.In(0x3FF), 0x11);
  bus.Out(0x2F8, 5);
  bus.Out(0x3FB, 0x83);
  EXPECT_EQ(uart.lastPort, 0x3FB);
  EXPECT_EQ(uart.lastValue, 0x83);
  bus.Unmap(0x3F8, 8);
  EXPECT_EQ(bus.In(0x3F8), 0xFF);
}

TEST(IoBus, ALaterMapReplacesOnlyTheSamePorts) {
  IoBus bus;
  Tagged a(0xA), b(0xB);
  bus.Map(0x3F8, 8, &a);
  bus.Map(0x3FA, 2, &b);
  struct Case {
    uint16_t port;
    uint8_t value;
  } cases[] = {{0x3F8, 0xA}, {0x3F9, 0xA}, {0x3FA, 0xB}, {0x3FB, 0xB}, {0x3FC, 0xA}, {0x3FF, 0xA}};
  for (const Case& c : cases) EXPECT_EQ(bus.In(c.port), c.value) << std::hex << c.port;
  // Unmapping goes by port, not by device: this takes 0x3FB from b and 0x3FC from a. The earlier
  // mapping of 0x3FB to a does not come back; the port reads 0xFF.
  bus.Unmap(0x3FB, 2);
  EXPECT_EQ(bus.In(0x3FA), 0xB);
  EXPECT_EQ(bus.In(0x3FB), 0xFF);
  EXPECT_EQ(bus.In(0x3FC), 0xFF);
  EXPECT_EQ(bus.In(0x3FD), 0xA);
  bus.Map(0xFFFF, 1, &b);  // the top of the port space
  EXPECT_EQ(bus.In(0xFFFF), 0xB);
}

// Retrace waits as direct video writes them: each must end.
TEST(CgaStatus, EveryRetraceWaitEnds) {
  Pc pc(ManualOptions());
  // Bounds each wait, so a bit that never changes fails the test instead of hanging it.
  constexpr int kMaxReads = 64;
  struct Wait {
    uint8_t bit;
    bool whileSet;
  } waits[] = {{0x01, true}, {0x01, false}, {0x08, true}, {0x08, false}};
  for (int start = 0; start < 8; ++start) {
    for (const Wait& w : waits) {
      // Extra reads first, so that the waits do not all begin at the same point of the status
      // sequence.
      for (int i = 0; i < start; ++i) pc.In(CgaStatusPort::kPort);
      int reads = 0;
      while (((pc.In(CgaStatusPort::kPort) & w.bit) != 0) == w.whileSet && reads < kMaxReads) ++reads;
      EXPECT_LT(reads, kMaxReads) << "bit " << int(w.bit) << " start " << start;
    }
  }
  // A vertical retrace counts as a retrace of the display too.
  for (int i = 0; i < 8; ++i) {
    uint8_t v = pc.In(CgaStatusPort::kPort);
    // Bit 3 may be set only together with bit 0: 0x09 and 0x01 pass, 0x08 fails.
    EXPECT_TRUE(!(v & 0x08) || (v & 0x01)) << int(v);
  }
}

}  // namespace
}  // namespace zk::pc
