/*
 * Checks the tick arithmetic, the manual and real clocks, and the delivery of timer interrupts.
 * The conversions come first because later expectations are themselves built from NsToTick and
 * TickToNs. A ManualClock moves only when told, so its tests demand exact counts, while the real
 * clock is given a tolerance. The last tests move a Pc's manual clock and let handlers record
 * their calls in a TickLog, which reaches them as the context pointer.
 */
#include "platform/clock.h"

#include <ctime>

#include <gtest/gtest.h>

#include "platform/pc.h"
#include "platform/manual_pc.h"

namespace zk::pc {
namespace {

TEST(TickRate, NanosecondsToTicks) {
  struct Case {
    int64_t ns;
    int64_t ticks;
  } cases[] = {
      {0, 0},
      {54925493, 0},                   // just before the first boundary (54925493.2 ns)
      {54925494, 1},
      {kNsPerSecond, 18},              // 18.2065 a second
      {10 * kNsPerSecond, 182},
      {3600 * kNsPerSecond, 65543},    // one hour
      {86400 * kNsPerSecond, 1573040},  // one day, to the tick
  };
  for (const Case& c : cases) EXPECT_EQ(NsToTick(c.ns), c.ticks) << c.ns;
}

// Pins the rounding from both sides: TickToNs(n) is the first nanosecond of tick n, and the
// nanosecond before it still belongs to n - 1. For n = 1 the boundary is therefore 54925494.
TEST(TickRate, EveryBoundaryStartsItsOwnTick) {
  for (int64_t n : {1, 2, 3, 17, 18, 1000, 65543, 1573039, 1573040, 10000001}) {
    EXPECT_EQ(NsToTick(TickToNs(n)), n) << n;
    EXPECT_EQ(NsToTick(TickToNs(n) - 1), n - 1) << n;
  }
}

TEST(ManualClock, AdvancesTickByTickAndWrapsAtMidnight) {
  ManualClock c(kTicksPerDay - 3);
  EXPECT_EQ(c.BiosTicks(), kTicksPerDay - 3);
  uint32_t expected[] = {kTicksPerDay - 2, kTicksPerDay - 1, 0, 1, 2};
  for (uint32_t e : expected) {
    c.AdvanceTicks(1);
    EXPECT_EQ(c.BiosTicks(), e);
  }
  EXPECT_EQ(c.TicksSinceStart(), 5);

  ManualClock day(0);
  day.AdvanceTicks(kTicksPerDay - 1);
  EXPECT_EQ(day.BiosTicks(), kTicksPerDay - 1);
  day.AdvanceTicks(1);
  EXPECT_EQ(day.BiosTicks(), 0u);
  // Unlike BiosTicks, the count since the start does not wrap at midnight.
  EXPECT_EQ(day.TicksSinceStart(), kTicksPerDay);
  // A start count past the end of the day is reduced modulo the day.
  EXPECT_EQ(ManualClock(kTicksPerDay + 7).BiosTicks(), 7u);
}

TEST(ManualClock, AdvanceToCountAndNeverBackwards) {
  struct Case {
    uint32_t start, count;
    int64_t ticks;  // ticks the clock moves
  } cases[] = {
      {100, 150, 50},
      {100, 100, 0},               // already there
      {1573000, 100, 140},         // across midnight
      {100, 99, kTicksPerDay - 1},  // the next time the count is 99 is tomorrow
  };
  // A target below the current count is reached through midnight: from 1573000 it is 40 ticks to
  // the wrap at 1573040 and 100 more, 140 in all.
  for (const Case& c : cases) {
    ManualClock m(c.start);
    m.AdvanceToCount(c.count);
    EXPECT_EQ(m.BiosTicks(), c.count) << c.start << " -> " << c.count;
    EXPECT_EQ(m.TicksSinceStart(), c.ticks) << c.start << " -> " << c.count;
  }

  ManualClock m(5);
  m.AdvanceNs(TickToNs(1) / 2);  // half way into the tick
  int64_t mid = m.NowNs();
  // None of these four calls may move the clock: count 5 is already showing, and zero, negative
  // and past targets do nothing. Comparing NowNs also catches a jump back to the start of the
  // tick, which BiosTicks would hide.
  m.AdvanceToCount(5);
  m.AdvanceTicks(0);
  m.AdvanceTicks(-3);
  m.AdvanceTo(0);
  EXPECT_EQ(m.NowNs(), mid);
  m.AdvanceTo(m.NextTickNs());
  EXPECT_EQ(m.BiosTicks(), 6u);
  EXPECT_EQ(m.NowNs(), TickToNs(1));
}

TEST(RealClock, CountsFromLocalMidnight) {
  RealClock c;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  int64_t seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  int64_t want = NsToTick(seconds * kNsPerSecond);
  int64_t got = c.BiosTicks();
  // The difference is taken round the day, so a midnight between the two readings does no harm:
  // got 5 and want 1573035 give 10. Twenty ticks are a little over a second, which covers the
  // fraction that the whole seconds in want leave out.
  int64_t diff = (got - want + kTicksPerDay) % kTicksPerDay;
  EXPECT_TRUE(diff <= 20 || diff >= kTicksPerDay - 20) << got << " vs " << want;
  EXPECT_LT(c.BiosTicks(), kTicksPerDay);
  EXPECT_GT(c.NextTickNs(), c.NowNs());
  EXPECT_LE(c.NextTickNs() - c.NowNs(), TickToNs(1));
}

// ---- The timer interrupt -------------------------------------------------------

struct TickLog {
  Pc* pc = nullptr;
  int calls = 0;
  std::vector<int64_t> at{};  // clock time of each call
  // Must be filled in before CountAndChain is installed, since that handler calls it on every
  // tick.
  Isr previous{};
};

void CountTick(void* ctx) {
  auto* log = static_cast<TickLog*>(ctx);
  ++log->calls;
  log->at.push_back(log->pc->clock().NowNs());
}

void CountAndChain(void* ctx) {
  auto* log = static_cast<TickLog*>(ctx);
  ++log->calls;
  log->pc->CallVector(log->previous);
}

TEST(TimerInterrupt, EachTickCallsVector08Once) {
  Pc pc(ManualOptions(kTicksPerDay - 2));
  TickLog log{&pc};
  pc.SetIntVec(kTimerVector, {&CountTick, &log});
  pc.manualClock()->AdvanceTicks(5);
  EXPECT_EQ(pc.ReadTickCount(), 3u);  // across midnight
  EXPECT_EQ(log.calls, 5);
  EXPECT_EQ(pc.ReadTickCount(), 3u);
  EXPECT_EQ(log.calls, 5);

  // While the flag is clear the ticks wait, and then all of them come.
  bool was = pc.DisableInterrupts();
  pc.manualClock()->AdvanceTicks(2);
  pc.ReadTickCount();
  EXPECT_EQ(log.calls, 5);
  // Setting the flag again delivers both waiting ticks at once, without another ReadTickCount.
  pc.RestoreInterrupts(was);
  EXPECT_EQ(log.calls, 7);
}

TEST(TimerInterrupt, AHookChainsToTheHandlerItReplaced) {
  Pc pc(ManualOptions());
  TickLog first{&pc}, second{&pc};
  pc.SetIntVec(kTimerVector, {&CountTick, &first});
  second.previous = pc.GetIntVec(kTimerVector);
  pc.SetIntVec(kTimerVector, {&CountAndChain, &second});
  pc.manualClock()->AdvanceTicks(3);
  pc.ReadTickCount();
  EXPECT_EQ(second.calls, 3);
  EXPECT_EQ(first.calls, 3);
}

TEST(TimerInterrupt, TicksDuringADelayComeOnTime) {
  Pc pc(ManualOptions());
  TickLog log{&pc};
  pc.SetIntVec(kTimerVector, {&CountTick, &log});
  pc.Delay(1000);
  EXPECT_EQ(pc.clock().NowNs(), kNsPerSecond);
  ASSERT_EQ(log.calls, 18);
  // The handler must see the clock at each tick's own boundary, not at the end of the delay. The
  // 19th tick would fall at about 1.04 seconds, so one second holds 18.
  for (int i = 0; i < 18; ++i) EXPECT_EQ(log.at[i], TickToNs(i + 1)) << i;
}

}  // namespace
}  // namespace zk::pc
