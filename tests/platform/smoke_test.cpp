/*
 * Builds a machine on a manual clock and checks its first tick count.
 */
#include <gtest/gtest.h>

#include "platform/pc.h"

TEST(PcSmoke, BuildsAFreshMachine) {
  zk::pc::PcOptions o;
  o.clock = std::make_unique<zk::pc::ManualClock>(100);
  zk::pc::Pc pc(std::move(o));
  EXPECT_EQ(pc.ReadTickCount(), 100u);
}
