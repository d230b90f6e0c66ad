#include "serial/port_layer.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/manual_pc.h"
#include "serial/uart_fixture.h"

namespace zk {
namespace {

using test::SerialMachine;

// The serial layer alone, on a machine with no driver started.
struct LayerOnly {
  LayerOnly() { SerialLayerInit(r); }
  pc::Pc machine{pc::ManualOptions()};
  SerialState serial;
  SerialContext r{machine, serial};
};

TEST(PortLayer, NoDeviceOperationsFailWith8905) {
  LayerOnly layer;
  SerialContext& r = layer.r;
  PortRecord rec;
  PortRecord* p = &rec;
  EXPECT_FALSE(PortHasInput(r, p));
  EXPECT_EQ(r.serial.PortError, kPortNoDriver);
  r.serial.PortError = 0;
  PortRecord* opened = nullptr;
  PortOpen(r, opened, 0, 1000, 1000);
  EXPECT_EQ(r.serial.PortError, kPortNoDriver);
  EXPECT_EQ(opened, nullptr);
  r.serial.PortError = 0;
  EXPECT_EQ(PortOutputFree(r, p), 0);
  EXPECT_EQ(r.serial.PortError, kPortNoDriver);
  EXPECT_EQ(r.serial.DeviceOps.PortReportError, nullptr);  // the driver's to fill
  for (PortRecord* s : r.serial.PortSlots) EXPECT_EQ(s, nullptr);
}

// Calls a slot with zero and empty arguments, as far as the slot's types go.
template <typename Result, typename... Params>
void CallWithNothing(Result (*op)(SerialContext&, Params...), SerialContext& r) {
  std::tuple<std::remove_cvref_t<Params>...> args{};
  std::apply([&](auto&... a) { op(r, a...); }, args);
}

TEST(PortLayer, EverySlotIsFilledFromTheOneList) {
  // The layer alone: every slot but 18 fails with 8905.
  LayerOnly layer;
  SerialState& serial = layer.serial;
  SerialContext& r = layer.r;
  int noDeviceSlots = 0;
#define ZK_CALL_NO_DEVICE(kind, result, name, params, args) \
  if (serial.DeviceOps.name) {                              \
    serial.PortError = 0;                                   \
    CallWithNothing(serial.DeviceOps.name, r);              \
    EXPECT_EQ(serial.PortError, kPortNoDriver) << #name;    \
    ++noDeviceSlots;                                        \
  }
  ZK_DEVICE_OPS(ZK_CALL_NO_DEVICE)
#undef ZK_CALL_NO_DEVICE
  EXPECT_EQ(noDeviceSlots, kDeviceOpsSlots - 1);

  // With the driver started, no slot is empty or still the layer's.
  SerialMachine m;
  int driverSlots = 0;
#define ZK_COUNT_DRIVER(kind, result, name, params, args)                                         \
  EXPECT_TRUE(m.serial.DeviceOps.name && m.serial.DeviceOps.name != serial.DeviceOps.name) << #name; \
  ++driverSlots;
  ZK_DEVICE_OPS(ZK_COUNT_DRIVER)
#undef ZK_COUNT_DRIVER
  EXPECT_EQ(driverSlots, kDeviceOpsSlots);
}

TEST(PortLayer, ClearOptionsKeepsTheControllerBit) {
  struct Case {
    uint16_t before, bits, after;
  };
  const Case cases[] = {
      {0x1077, 0x1000, 0x1077}, {0x0077, 0x0030, 0x0047}, {0x1077, 0xFFFF, 0x1000}, {0x0077, 0, 0x0077},
  };
  SerialMachine m;
  PortRecord rec;
  for (const Case& c : cases) {
    rec.options = c.before;
    PortClearOptions(*m.ctx, &rec, c.bits);
    EXPECT_EQ(rec.options, c.after) << std::hex << c.before << " " << c.bits;
  }
}

struct HookCopy {
  static void Change(void* data, uint16_t code) {
    *static_cast<uint16_t*>(data) = code;
    code = 0;  // a change to its copy does not reach PortError
  }
};

TEST(PortLayer, ReportErrorTellsTheHook) {
  SerialMachine m;
  PortRecord rec;
  uint16_t told = 0;
  rec.errorHook = &PortNoErrorHook;
  PortReportError(*m.ctx, &rec, 12923);
  EXPECT_EQ(m.error(), 12923);
  rec.errorHook = &HookCopy::Change;
  rec.errorHookData = &told;
  PortReportError(*m.ctx, &rec, 18903);
  EXPECT_EQ(told, 18903);
  EXPECT_EQ(m.error(), 18903);
}

// A paced line at 300 bps: 30 characters a second, so 100 take about 61 ticks.
struct SlowPort {
  SlowPort() {
    m.AddUart().set_paced(true);
    p = m.Open();
    PortSetLineParams(*m.ctx, p, 300, 0, 8, 1);
  }
  void Queue(int n) {
    for (int i = 0; i < n; ++i) PortWriteChar(*m.ctx, p, static_cast<uint8_t>('0' + i % 10));
  }
  uint32_t Ticks() { return m.pc->ReadTickCount(); }
  SerialMachine m;
  PortRecord* p = nullptr;
};

TEST(PortLayer, DrainWaitsForTheRingToEmpty) {
  SlowPort s;
  uint32_t start = s.Ticks();
  PortDrain(*s.m.ctx, s.p, 100);
  EXPECT_EQ(s.m.error(), 0);
  EXPECT_EQ(s.Ticks(), start);  // nothing queued: at once
  s.Queue(20);
  PortDrain(*s.m.ctx, s.p, 100);
  EXPECT_EQ(s.m.error(), 0);
  EXPECT_EQ(s.p->outCount, 0);
  EXPECT_LE(s.Ticks() - start, 14u);
}

TEST(PortLayer, DrainTimeOutLeavesBytesQueued) {
  SlowPort s;
  s.Queue(100);
  uint32_t start = s.Ticks();
  PortDrain(*s.m.ctx, s.p, 10);
  EXPECT_EQ(s.m.error(), 12923);
  EXPECT_EQ(s.Ticks() - start, 11u);
  EXPECT_GT(s.p->outCount, 50);
  std::size_t sent = s.m.line().transmitted().size();
  EXPECT_GT(sent, 0u);
  // The interrupt side goes on sending them.
  s.m.RunTicks(60);
  EXPECT_EQ(s.p->outCount, 0);
  EXPECT_EQ(s.m.line().transmitted().size(), 100u);

  // Zero ticks: gives up once the count next changes.
  s.Queue(50);
  start = s.Ticks();
  PortDrain(*s.m.ctx, s.p, 0);
  EXPECT_EQ(s.m.error(), 12923);
  EXPECT_EQ(s.Ticks() - start, 1u);
}

// A closing drain's stall timer starts again with every byte that leaves;
// the overall limit holds all the same.
TEST(PortLayer, DrainWhileMovingOutlastsTheStallTimeButNotTheLimit) {
  struct Case {
    uint16_t stall, limit;
    int error;
    uint32_t ticks;  // the drain took
  };
  // 100 bytes at 300 bps: about 60 ticks, a byte every two.
  for (const Case& k : {Case{10, 1000, 0, 60}, Case{10, 30, 12923, 31}}) {
    SlowPort s;
    s.Queue(100);
    const uint32_t start = s.Ticks();
    PortDrainWhileMoving(*s.m.ctx, s.p, k.stall, k.limit);
    EXPECT_EQ(s.m.error(), k.error);
    EXPECT_NEAR(s.Ticks() - start, k.ticks, 2);
  }
}

TEST(PortLayer, DrainGivesUpWhenTheAbortHookSaysSo) {
  SlowPort s;
  s.p->abortHook = [](zk::SerialContext&) { return true; };
  s.Queue(10);
  PortDrain(*s.m.ctx, s.p, 100);
  EXPECT_EQ(s.m.error(), 12926);
  EXPECT_GT(s.p->outCount, 0);
}

std::vector<int>* g_closedSlots = nullptr;
void RecordingClose(SerialContext& r, PortRecord*& port) {
  g_closedSlots->push_back(port->slot);
  uart::PortClose(r, port);
}

TEST(PortLayer, ExitStepDrainsAndClosesSlotsInOrder) {
  SerialMachine m;
  m.AddUart(0x3F8, 4).set_paced(true);
  m.AddUart(0x2F8, 3).set_paced(true);
  PortRecord* a = m.Open(0);
  PortRecord* b = m.Open(1);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->slot, 1);
  EXPECT_EQ(b->slot, 2);
  const std::string farewell = "Thanks for calling!\r\n";
  for (PortRecord* p : {a, b}) {
    PortSetLineParams(*m.ctx, p, 2400, 0, 8, 1);
    PortClearOptions(*m.ctx, p, 0x30);
    PortSetModemLines(*m.ctx, p, true, true);
    for (char c : farewell) PortWriteChar(*m.ctx, p, static_cast<uint8_t>(c));
  }
  std::vector<int> closed;
  g_closedSlots = &closed;
  b->closeProc = a->closeProc = &RecordingClose;
  pc::Isr old = m.pc->GetIntVec(0x0B);
  try {
    m.pc->Halt(0);
  } catch (const pc::ProgramHalt& h) {
    EXPECT_EQ(h.code, 0);
  }
  g_closedSlots = nullptr;
  m.RunTicks(1);  // the UART shifts out its last byte or two by itself
  EXPECT_EQ(closed, (std::vector<int>{1, 2}));
  EXPECT_EQ(m.serial.PortSlots[0], nullptr);
  EXPECT_EQ(m.serial.PortSlots[1], nullptr);
  // Both callers got the last lines, and their lines stay up.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(m.line(i).transmitted(), farewell);
    EXPECT_TRUE(m.line(i).dtr() && m.line(i).rts());
  }
  EXPECT_NE(m.pc->GetIntVec(0x0B), old);  // the vector back as it was before the open
  EXPECT_FALSE(m.pc->ExitProc());
}

}  // namespace
}  // namespace zk
