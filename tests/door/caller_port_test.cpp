#include "door/caller_port.h"

#include <gtest/gtest.h>

#include <string>

#include "serial/port_layer.h"
#include "serial/uart_service.h"
#include "serial/uart_fixture.h"
#include "support/screen_text.h"

namespace zk {
namespace {

using test::SerialMachine;

// The door's caller's port over the serial machine: the terminal context
// that the door's steps take, on the machine's PC and serial state.
struct CallerRun : SerialMachine {
  CallerRun(uint8_t comPort, int32_t baud) : run(std::make_unique<TermContext>(*pc, serial, video, door, term)) {
    run->door.DoorConfig.SetComPort(comPort);
    run->door.DoorInfo.SetBaudRate(baud);
  }
  // Runs the step; returns the exit code if it ended the program, -1 otherwise.
  template <class F>
  int Ends(F step) {
    try {
      step(*run);
    } catch (const pc::ProgramHalt& h) {
      return h.code;
    }
    return -1;
  }
  PortRecord* port() { return run->door.CallerPort; }

  VideoState video;
  DoorState door;
  TermState term;
  std::unique_ptr<TermContext> run;
};

// Counts what reaches the serial layer, passing it on to the driver; a
// chosen open fails.
struct LayerSpy {
  static inline int calls = 0;
  static inline int opens = 0;
  static inline int failOpen = 0;  // this open (from 1) fails with 2900
  static void Reset() { calls = opens = failOpen = 0; }
  static void SetDefaults(SerialContext& r, uint8_t n, uint16_t base, uint8_t irq, uint8_t vector) {
    ++calls;
    uart::PortSetDefaults(r, n, base, irq, vector);
  }
  static void Open(SerialContext& r, PortRecord*& p, uint8_t n, uint16_t in, uint16_t out) {
    ++calls;
    if (++opens == failOpen) {
      p = nullptr;
      r.serial.PortError = kPortNoSlot;
      return;
    }
    uart::PortOpen(r, p, n, in, out);
  }
  static void Install(SerialContext& r) {
    Reset();
    r.serial.DeviceOps.PortSetDefaults = &SetDefaults;
    r.serial.DeviceOps.PortOpen = &Open;
  }
};

TEST(CallerPort, OpensAtTheCallersSpeedWithTheLineUp) {
  CallerRun c(1, 2400);
  pc::Uart& u = c.AddUart();
  EXPECT_EQ(c.Ends(SetUpCallerPort), -1);
  PortRecord* p = c.port();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->inSize, kCallerInRing);
  EXPECT_EQ(p->outSize, kCallerOutRing);
  EXPECT_EQ(u.divisor(), 48);
  EXPECT_EQ(u.lcr(), 0x03);
  EXPECT_TRUE(c.line().dtr() && c.line().rts());
  EXPECT_EQ(p->options & 0x30, 0);
  // Only the one port is open.
  EXPECT_EQ(c.serial.PortSlots[0], p);
  EXPECT_EQ(c.serial.PortSlots[1], nullptr);
}

TEST(CallerPort, BbsAddressesAndSpeeds) {
  struct Case {
    const char* base;
    uint8_t irq;
    const char* vector;
    uint16_t uartBase;
    int uartIrq;
    int32_t baud;
    uint16_t divisor;  // as the run goes on
  };
  const Case cases[] = {
      {"", 0, "", 0x3F8, 4, 19200, 6},             // the layer's defaults
      {"$2F8", 3, "$0B", 0x2F8, 3, 38400, 3},      // the BBS's own for the first port
      {" 1016", 0, "abc", 0x3F8, 4, 0, 12},        // decimal; an unreadable vector keeps the default
      {"", 0, "", 0x3F8, 4, 300000, 12},           // refused speed: the line as the BBS left it
  };
  for (const Case& k : cases) {
    CallerRun c(1, k.baud);
    c.run->door.DoorConfig.SetComBase(k.base);
    c.run->door.DoorConfig.SetComIrq(k.irq);
    c.run->door.DoorConfig.SetComVector(k.vector);
    pc::Uart& u = c.AddUart(k.uartBase, k.uartIrq);
    EXPECT_EQ(c.Ends(SetUpCallerPort), -1) << k.base;
    ASSERT_NE(c.port(), nullptr);
    EXPECT_EQ(c.port()->base, k.uartBase);
    EXPECT_EQ(u.divisor(), k.divisor) << k.baud;
    c.line().Send("hi");
    c.Settle();
    EXPECT_TRUE(PortHasInput(*c.run, c.port()));
  }
}

TEST(CallerPort, PortThatCannotBeOpened) {
  struct Case {
    uint8_t comPort;
    bool uart;
    int failOpen;
    const char* line;
    bool reachesLayer;
  };
  const Case cases[] = {
      {1, false, 0, "\xFE Failed to open port: 8906", true},  // no UART
      {0, true, 0, "\xFE Failed to open port: 8906", false},
      {9, true, 0, "\xFE Failed to open port: 8906", false},
      {1, true, 2, "\xFE Failed to open port: 2900", true},  // the second open fails
  };
  for (const Case& k : cases) {
    CallerRun c(k.comPort, 2400);
    if (k.uart) c.AddUart();
    LayerSpy::Install(*c.run);
    LayerSpy::failOpen = k.failOpen;
    EXPECT_EQ(c.Ends(SetUpCallerPort), 0) << int(k.comPort);
    EXPECT_EQ(test::ScreenText(*c.pc), k.line);
    EXPECT_EQ(LayerSpy::calls > 0, k.reachesLayer);
    EXPECT_EQ(c.port(), nullptr);
    EXPECT_EQ(c.serial.PortSlots[0], nullptr);
  }
}

TEST(CallerPort, ReleaseLeavesTheCallerConnected) {
  CallerRun c(1, 9600);
  pc::Uart& u = c.AddUart();
  pc::Isr old = c.pc->GetIntVec(0x0C);
  ASSERT_EQ(c.Ends(SetUpCallerPort), -1);
  for (char ch : std::string("Bye!\r\n")) PortWriteChar(*c.run, c.port(), static_cast<uint8_t>(ch));
  ReleaseCallerPort(*c.run);
  EXPECT_EQ(c.port(), nullptr);
  EXPECT_EQ(c.serial.PortSlots[0], nullptr);
  EXPECT_EQ(c.line().transmitted(), "Bye!\r\n");
  EXPECT_TRUE(c.line().dtr() && c.line().rts());
  EXPECT_EQ(u.mcr() & 0x08, 0);
  EXPECT_EQ(c.pc->GetIntVec(0x0C), old);
  ReleaseCallerPort(*c.run);  // nothing open: nothing to do
}

// The closing drain waits while the output moves, however slowly, and
// gives up once it has stood still for 100 ticks: 900 bytes at 300 bps take
// some 30 seconds; a modem holding CTS low stalls the line from the start.
TEST(CallerPort, ReleaseWaitsForASlowLineAndGivesUpOnAStall) {
  struct Case {
    bool stalled;
    uint32_t minTicks, maxTicks;
    std::size_t sent;
  };
  for (const Case& k : {Case{false, 540, 560, 900}, Case{true, 101, 101, 0}}) {
    SCOPED_TRACE(k.stalled ? "stalled" : "moving");
    CallerRun c(1, 300);
    c.AddUart().set_paced(true);
    ASSERT_EQ(c.Ends(SetUpCallerPort), -1);
    if (k.stalled) {
      PortSetHardwareFlow(*c.run, c.port(), true, 800, 200, kFlowWatchCts);
      c.line().set_cts(false);
      c.RunTicks(1);  // the modem-status interrupt brings the news
    }
    for (int i = 0; i < 900; ++i) PortWriteChar(*c.run, c.port(), 'x');
    const uint32_t start = c.pc->ReadTickCount();
    ReleaseCallerPort(*c.run);
    const uint32_t took = c.pc->ReadTickCount() - start;
    EXPECT_GE(took, k.minTicks);
    EXPECT_LE(took, k.maxTicks);
    c.RunTicks(5);  // the UART shifts out its last byte or two by itself
    EXPECT_EQ(c.line().transmitted().size(), k.sent);
    EXPECT_EQ(c.port(), nullptr);
    EXPECT_TRUE(c.line().dtr() && c.line().rts());
  }
}

}  // namespace
}  // namespace zk
