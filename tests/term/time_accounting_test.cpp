/*
 * Moves a simulated tick clock forward and checks what the time functions make of it. Elapsed time
 * is counted from a start tick at 18.2 ticks a second, and the allowance, the idle limit and the
 * status refresh are each a limit less the seconds elapsed. AdvanceTicks adds to the clock, so
 * later steps pass the difference from the total reached before.
 */
#include "term/time_accounting.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/term_fixture.h"

namespace zk {
namespace {

using test::TermFixture;

TEST(TimeAccounting, TicksToWholeSeconds) {
  struct Case {
    int64_t ticks;
    int32_t seconds;
  };
  // Whole seconds are ticks / 18.2 rounded down: 5459 give 299.9 and so 299, 5460 give exactly
  // 300.
  const Case cases[] = {{0, 0},      {18, 0},     {19, 1},      {182, 10},      {273, 15},
                        {5459, 299}, {5460, 300}, {65520, 3600}, {131040, 7200}};
  for (const Case& c : cases) {
    TermFixture f;
    const int32_t start = f.term().RunStartTick;
    f.clock().AdvanceTicks(c.ticks);
    EXPECT_EQ(ElapsedSeconds(f.ctx(), start), c.seconds) << c.ticks;
  }
}

TEST(TimeAccounting, AllowanceRunsDown) {
  TermFixture f;
  f.info().SetSecondsLeft(600);
  EXPECT_EQ(TimeLeft(f.ctx()), 600);
  // 8740 ticks are 480 whole seconds, which leaves 120 of 600.
  f.clock().AdvanceTicks(8740);
  EXPECT_EQ(TimeLeft(f.ctx()), 120);
  f.clock().AdvanceTicks(10925 - 8740);
  EXPECT_EQ(TimeLeft(f.ctx()), 0);
}

TEST(TimeAccounting, IdleAndStatusRefresh) {
  TermFixture f;
  // 18 ticks are still short of a second; the 19th completes it.
  f.clock().AdvanceTicks(18);
  EXPECT_EQ(StatusRefreshLeft(f.ctx()), 1);
  f.clock().AdvanceTicks(1);
  EXPECT_EQ(StatusRefreshLeft(f.ctx()), 0);
  f.clock().AdvanceTicks(5459 - 19);
  EXPECT_EQ(IdleLeft(f.ctx()), 1);
  f.clock().AdvanceTicks(6);
  EXPECT_EQ(IdleLeft(f.ctx()), 0);
}

TEST(TimeAccounting, CountsOnAcrossTheHour) {
  // The count's high word changes at 65536 ticks, a little over an hour in.
  TermFixture f({.startTicks = 65000});
  f.info().SetSecondsLeft(7200);
  // From 65000 the count passes 65536 after 536 ticks; 65520 ticks are 3600 seconds.
  f.clock().AdvanceTicks(65520);
  EXPECT_EQ(TimeLeft(f.ctx()), 3600);
  f.clock().AdvanceTicks(65520);
  EXPECT_EQ(TimeLeft(f.ctx()), 0);
}

TEST(TimeAccounting, CountsOnAcrossMidnight) {
  // Five seconds before the BIOS count restarts.
  TermFixture f({.startTicks = pc::kTicksPerDay - 91});
  f.info().SetSecondsLeft(600);
  // The count restarts after 91 of these 182 ticks, yet 10 seconds are counted. The refresh value
  // goes below zero: 1 - 10 = -9.
  f.clock().AdvanceTicks(182);
  ASSERT_LT(f.pc().ReadTickCount(), 100u);  // past midnight
  EXPECT_EQ(TimeLeft(f.ctx()), 590);
  EXPECT_EQ(IdleLeft(f.ctx()), 290);
  EXPECT_EQ(StatusRefreshLeft(f.ctx()), -9);
  // The idle limit still ends the run, and the time still runs out.
  f.clock().AdvanceTicks(5465 - 182);
  EXPECT_EQ(IdleLeft(f.ctx()), 0);
  f.clock().AdvanceTicks(10925 - 5465);
  EXPECT_EQ(TimeLeft(f.ctx()), 0);
}

TEST(TimeAccounting, AdjustTimeShowsTheNewMinutesAtOnce) {
  TermFixture f;
  f.info().SetSecondsLeft(50);
  AdjustTime(f.ctx(), 300);
  AdjustTime(f.ctx(), 300);
  EXPECT_EQ(f.info().SecondsLeft(), 650);
  EXPECT_EQ(f.Cells(1, 43, 17), "Left: 10         ");
  AdjustTime(f.ctx(), -300);
  AdjustTime(f.ctx(), -300);
  AdjustTime(f.ctx(), -300);
  // 650 - 900 = -250 seconds, which is -4 whole minutes when cut toward zero.
  EXPECT_EQ(f.info().SecondsLeft(), -250);
  EXPECT_EQ(f.Cells(1, 43, 17), "Left: -4         ");
}

TEST(TimeAccounting, AdjustTimeLeavesTheScreenAloneWhileTheStatusLineIsHidden) {
  TermFixture f({.statusLine = false});
  f.info().SetSecondsLeft(50);
  // An unchanged generation shows that the screen memory was left alone.
  const uint64_t before = f.pc().screen().generation();
  AdjustTime(f.ctx(), 300);
  EXPECT_EQ(f.info().SecondsLeft(), 350);
  EXPECT_EQ(f.pc().screen().generation(), before);
}

TEST(TimeAccounting, AllowanceStopsAtTheEndsOfItsRange) {
  TermFixture f({.statusLine = false});
  f.info().SetSecondsLeft(std::numeric_limits<int32_t>::max() - 100);
  AdjustTime(f.ctx(), 300);
  EXPECT_EQ(f.info().SecondsLeft(), std::numeric_limits<int32_t>::max());
  f.info().SetSecondsLeft(std::numeric_limits<int32_t>::min() + 100);
  AdjustTime(f.ctx(), -300);
  EXPECT_EQ(f.info().SecondsLeft(), std::numeric_limits<int32_t>::min());
  // 100 more seconds would take the result below the smallest int32_t, so it stays there.
  f.clock().AdvanceTicks(1820);
  EXPECT_EQ(TimeLeft(f.ctx()), std::numeric_limits<int32_t>::min());
}

}  // namespace
}  // namespace zk
