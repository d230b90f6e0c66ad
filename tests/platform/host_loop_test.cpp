/*
 * Checks how HostLoop passes and sleeps, with pipes as the descriptors it watches. Pass is given
 * the time and runs what is ready or due, and its result tells whether there was news for the
 * program. RunUntil sleeps on the loop's clock up to its deadline, a timer or a ready descriptor.
 * The tests on a ManualClock sleep without real waiting; the one on a RealClock has a thread write
 * during the sleep.
 */
#include "platform/host_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace zk::pc {
namespace {

struct Pipe {
  int fds[2];
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
};

TEST(HostLoop, APassRunsOnlyTheWatchesFoundReadyAndTheTimersDue) {
  ManualClock clock;
  HostLoop loop(clock);
  Pipe a, b;
  int readyA = 0, readyB = 0, fired = 0;
  loop.Watch(a.fds[0], POLLIN, [&](short revents) {
    EXPECT_TRUE(revents & POLLIN);
    char c;
    // The byte has to be taken out: poll reports a level, so a pipe left unread would make each
    // later Pass true.
    EXPECT_EQ(read(a.fds[0], &c, 1), 1);
    ++readyA;
  });
  loop.Watch(b.fds[0], POLLIN, [&](short) { ++readyB; });
  const int timer = loop.Timer(1000, [&] { ++fired; });
  EXPECT_FALSE(loop.Pass(0));  // nothing ready, nothing due
  ASSERT_EQ(write(a.fds[1], "x", 1), 1);
  EXPECT_TRUE(loop.Pass(999));
  EXPECT_EQ(readyA, 1);
  EXPECT_EQ(readyB, 0);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(loop.NextDueNs(), 1000);
  EXPECT_TRUE(loop.Pass(1000));
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(loop.Pass(2000));  // a timer runs once until it is set again
  loop.SetTimer(timer, 3000);
  EXPECT_EQ(loop.TimerDeadline(timer), 3000);
  loop.CancelTimer(timer);
  EXPECT_EQ(loop.NextDueNs(), HostLoop::kNever);
}

TEST(HostLoop, AManualClockJumpsToTheNextTimerAndAWatchWithoutEventsIsNotPolled) {
  ManualClock clock;
  HostLoop loop(clock);
  Pipe p;
  int ready = 0;
  const int w = loop.Watch(p.fds[0], 0, [&](short) { ++ready; });
  ASSERT_EQ(write(p.fds[1], "x", 1), 1);
  EXPECT_FALSE(loop.Pass(0));
  loop.SetEvents(w, POLLIN);
  EXPECT_TRUE(loop.Pass(0));
  EXPECT_EQ(ready, 1);
  // The callback never read the byte, so the pipe is still readable and the false Pass can only
  // come from the watch being gone.
  loop.Unwatch(w);
  EXPECT_FALSE(loop.Pass(0));
  loop.Timer(5'000'000, [] {});
  EXPECT_FALSE(loop.RunUntil(HostLoop::kNever));
  EXPECT_EQ(clock.NowNs(), 5'000'000);
  EXPECT_EQ(loop.sleeps(), 1u);
}

TEST(HostLoop, APassTimerNeverEndsASleepAndRunsOnTheFirstPassAfterIt) {
  ManualClock clock;
  HostLoop loop(clock);
  int passes = 0;
  const int pass = loop.PassTimer(1000, [&] { ++passes; });
  EXPECT_EQ(loop.NextDueNs(), HostLoop::kNever);
  EXPECT_FALSE(loop.RunUntil(50'000));  // the sleep goes to its own deadline
  EXPECT_EQ(clock.NowNs(), 50'000);
  EXPECT_EQ(passes, 0);
  EXPECT_FALSE(loop.Pass(clock.NowNs()));  // no news for the program
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(loop.TimerDeadline(pass), HostLoop::kNever);  // one-shot as the others
  loop.Timer(60'000, [] {});
  // 55,000 comes before 60,000, yet NextDueNs skips it: a pass timer set again keeps its kind.
  loop.SetTimer(pass, 55'000);
  EXPECT_EQ(loop.NextDueNs(), 60'000);
}

TEST(HostLoop, ASleepEndsWhenAWatchedDescriptorBecomesReady) {
  RealClock clock;
  HostLoop loop(clock);
  Pipe p;
  int ready = 0;
  loop.Watch(p.fds[0], POLLIN, [&](short) { ++ready; });
  // The byte comes 20 ms into a sleep of up to 5 s, so an end within 2 s shows that the descriptor
  // woke the loop and not the deadline.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(write(p.fds[1], "x", 1), 1);
  });
  const int64_t t0 = clock.NowNs();
  EXPECT_TRUE(loop.RunUntil(t0 + 5 * kNsPerSecond));
  writer.join();
  EXPECT_EQ(ready, 1);
  EXPECT_LT(clock.NowNs() - t0, 2 * kNsPerSecond);
}

TEST(HostLoop, ACallbackMayUnwatchItselfAndWatchAnother) {
  ManualClock clock;
  HostLoop loop(clock);
  Pipe a, b;
  int first = -1, seconds = 0;
  first = loop.Watch(a.fds[0], POLLIN, [&](short) {
    loop.Unwatch(first);
    loop.Watch(b.fds[0], POLLIN, [&](short) { ++seconds; });
  });
  ASSERT_EQ(write(a.fds[1], "x", 1), 1);
  ASSERT_EQ(write(b.fds[1], "y", 1), 1);
  EXPECT_TRUE(loop.Pass(0));
  // The first pass leaves b alone although it is readable by then: a watch made inside a callback
  // gets its turn in the next pass, so seconds ends at 1 and not 2.
  EXPECT_TRUE(loop.Pass(0));
  EXPECT_EQ(seconds, 1);
}

}  // namespace
}  // namespace zk::pc
