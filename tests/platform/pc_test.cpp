// The keyboard, memory and idle sleeping of the PC model.
#include "platform/pc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/manual_pc.h"

namespace zk::pc {
namespace {

TEST(Keyboard, AnExtendedKeyReadsZeroThenItsScanCode) {
  Pc pc(ManualOptions());
  EXPECT_FALSE(pc.KeyPressed());
  pc.PushKey(KeyWord(0x1E, 'a'));
  pc.PushKey(ExtendedKey(0x3B));  // F1
  pc.PushKey(KeyWord(0x1C, 13));
  uint8_t expected[] = {'a', 0, 0x3B, 13};
  for (uint8_t e : expected) {
    ASSERT_TRUE(pc.KeyPressed());
    EXPECT_EQ(pc.ReadKey(), e);
  }
  EXPECT_FALSE(pc.KeyPressed());
}

TEST(Memory, GetMemFailsWhenShortAndMemAvailFollows) {
  PcOptions o = ManualOptions();
  o.freeMemory = 10000;
  Pc pc(std::move(o));
  EXPECT_EQ(pc.MemAvail(), 10000u);
  void* a = pc.GetMem(6000);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(a)[5999], 0);
  EXPECT_EQ(pc.MemAvail(), 4000u);
  EXPECT_EQ(pc.GetMem(4001), nullptr);
  EXPECT_EQ(pc.MemAvail(), 4000u);
  void* b = pc.GetMem(4000);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(pc.MemAvail(), 0u);
  EXPECT_EQ(pc.GetMem(1), nullptr);
  pc.FreeMem(a, 6000);
  EXPECT_EQ(pc.MemAvail(), 6000u);
  pc.set_free_memory(3000);  // less than is in use
  EXPECT_EQ(pc.MemAvail(), 0u);
  EXPECT_EQ(pc.GetMem(16), nullptr);
  pc.FreeMem(b, 4000);
  EXPECT_EQ(pc.MemAvail(), 3000u);
}

TEST(Idle, KeyChecksOnAManualClockMoveTimeTickByTick) {
  Pc pc(ManualOptions(500));
  uint64_t sleeps = pc.sleeps();
  uint32_t last = pc.clock().BiosTicks();
  int steps = 0;
  for (int i = 0; i < 10 * Pc::kChecksBeforeSleep; ++i) {
    ASSERT_FALSE(pc.KeyPressed());
    uint32_t now = pc.clock().BiosTicks();
    ASSERT_LE(now - last, 1u) << "a check skipped a tick";
    steps += static_cast<int>(now - last);
    last = now;
  }
  EXPECT_EQ(steps, 10);
  EXPECT_EQ(pc.sleeps() - sleeps, 10u);

  // A wait for a tick count, as the time-outs write it, ends.
  uint32_t deadline = pc.ReadTickCount() + 5;
  int checks = 0;
  while (pc.ReadTickCount() < deadline) ++checks;
  EXPECT_LE(checks, 6 * Pc::kChecksBeforeSleep);
}

TEST(Idle, KeyChecksOnTheRealClockSleep) {
  Pc pc;  // the real clock
  uint64_t sleeps = pc.sleeps();
  int64_t end = pc.clock().NowNs() + 300 * 1000000LL;
  while (pc.clock().NowNs() < end) pc.KeyPressed();
  // About 5 ticks go by; each run of empty checks sleeps until the next one.
  EXPECT_GE(pc.sleeps() - sleeps, 3u);
}

TEST(Idle, AKeyEndsTheSleepingLoop) {
  Pc pc(ManualOptions());
  int checks = 0;
  while (!pc.KeyPressed()) {
    if (++checks == 200) pc.PushKey(KeyWord(0x39, ' '));
  }
  EXPECT_EQ(pc.ReadKey(), ' ');
  EXPECT_EQ(checks, 200);
}

// A pipe whose read end the PC watches on its host loop, as it watches a
// caller's socket: each byte read is news.
struct PipeInput {
  HostLoop& loop;
  int fds[2];
  int watch = -1;
  explicit PipeInput(HostLoop& loop) : loop(loop) {
    EXPECT_EQ(pipe(fds), 0);
    watch = loop.Watch(fds[0], POLLIN, [this](short) {
      char c;
      EXPECT_EQ(read(fds[0], &c, 1), 1);
    });
  }
  ~PipeInput() {
    loop.Unwatch(watch);
    close(fds[0]);
    close(fds[1]);
  }
};

TEST(Idle, InputEndsADelayOrInputButNotADelay) {
  using std::chrono::steady_clock;
  constexpr unsigned kLongMs = 5000;
  Pc pc;  // the real clock
  PipeInput input(pc.loop());
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(write(input.fds[1], "k", 1), 1);
  });
  const auto t0 = steady_clock::now();
  pc.DelayOrInput(kLongMs);
  const auto waited = steady_clock::now() - t0;
  writer.join();
  EXPECT_LT(waited, std::chrono::milliseconds(kLongMs / 2));

  // Delay keeps its length through input.
  std::thread again([&] { EXPECT_EQ(write(input.fds[1], "k", 1), 1); });
  const auto t1 = steady_clock::now();
  pc.Delay(50);
  again.join();
  EXPECT_GE(steady_clock::now() - t1, std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace zk::pc
