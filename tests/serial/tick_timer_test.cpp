/*
 * Checks the tick timers on a manual clock that starts at a chosen tick count. TimerStart records
 * the start and the deadline, and TimerExpired compares the current count with them, allowing for
 * the count's return to 0 at midnight.
 */
#include "serial/tick_timer.h"

#include <gtest/gtest.h>

#include "serial/serial_context.h"

namespace zk {
namespace {

struct TimerMachine {
  explicit TimerMachine(uint32_t startTicks) {
    pc::PcOptions o;
    o.clock = std::make_unique<pc::ManualClock>(startTicks);
    o.useProcessEnvironment = false;
    pc = std::make_unique<pc::Pc>(std::move(o));
    context = std::make_unique<SerialContext>(*pc, serial);
  }
  void To(uint32_t count) { pc->manualClock()->AdvanceToCount(count); }
  std::unique_ptr<pc::Pc> pc;
  SerialState serial;
  std::unique_ptr<SerialContext> context;
};

TEST(TickTimer, DurationIsCutToOneDay) {
  TimerMachine m(1000);
  TickTimer t;
  // A day has 1573040 ticks, so the 2000000 asked for is cut and the deadline becomes 1574040.
  TimerStart(*m.context, t, 2000000);
  EXPECT_EQ(t.start, 1000);
  EXPECT_EQ(t.deadline, 1000 + pc::kTicksPerDay);
}

TEST(TickTimer, ExpiresAfterTheDeadlineTick) {
  struct Case {
    uint32_t start;
    int32_t ticks;
    uint32_t now;
    bool expired;
  };
  const Case cases[] = {
      {100, 50, 150, false},
      {100, 50, 151, true},
      {100, 0, 100, false},  // a zero timer holds while the count shows its start
      {100, 0, 101, true},
      // Across midnight: deadline 1573100.
      {1573000, 100, 1573039, false},
      {1573000, 100, 50, false},  // 50 + 1573040 = 1573090
      {1573000, 100, 60, false},  // 1573100, not past it
      {1573000, 100, 61, true},   // 1573101
  };
  for (const Case& c : cases) {
    TimerMachine m(c.start);
    TickTimer t;
    TimerStart(*m.context, t, c.ticks);
    // Where now is below the start, the clock has to pass midnight to reach it; where they are
    // equal it must not move at all.
    if (c.now != c.start) m.To(c.now);
    ASSERT_EQ(m.pc->ReadTickCount(), c.now);
    EXPECT_EQ(TimerExpired(*m.context, t), c.expired) << c.start << "+" << c.ticks << " at " << c.now;
  }
}

TEST(TickTimer, CalibrationEndsWithinTwoTicks) {
  TimerMachine m(500);
  TimerInit(*m.context);
  EXPECT_LE(m.pc->ReadTickCount(), 502u);
  // The integer division gives 1191, so 1191 is the highest rate accepted.
  EXPECT_LT(m.serial.LoopsPerMs, 65535 / 55 + 1);
}

}  // namespace
}  // namespace zk
