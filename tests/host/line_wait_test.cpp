// The wait for a caller's descriptor keeps the host loop going: its watched
// descriptors, its timers and its moment before a sleep are served while
// the wait lasts.
#include <gtest/gtest.h>
#include <unistd.h>

#include "host/line/line_wait.h"
#include "platform/clock.h"
#include "platform/host_loop.h"

namespace zk::host {
namespace {

struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    if (pipe(fds) == 0) {
      r = fds[0];
      w = fds[1];
    }
  }
  ~Pipe() {
    close(r);
    close(w);
  }
};

TEST(LineWait, ServesTheLoopsWatchesTimersAndMomentBeforeASleep) {
  pc::RealClock clock;
  pc::HostLoop loop(clock);
  Pipe caller, watched;
  int watchRuns = 0, timerRuns = 0, beforeSleeps = 0;
  loop.OnBeforeSleep([&] { ++beforeSleeps; });
  loop.Watch(watched.r, POLLIN, [&](short) {
    char c;
    if (read(watched.r, &c, 1) == 1) ++watchRuns;
  });
  // The timer is what brings the caller: the wait ends only if it runs.
  loop.Timer(clock.NowNs() + 20'000'000, [&] {
    ++timerRuns;
    ASSERT_EQ(write(watched.w, "x", 1), 1);
    ASSERT_EQ(write(caller.w, "c", 1), 1);
  });
  short revents = 0;
  EXPECT_EQ(WaitForFd(caller.r, POLLIN, nullptr, 5000, &revents, &loop), WaitResult::Ready);
  EXPECT_TRUE(revents & POLLIN);
  EXPECT_EQ(timerRuns, 1);
  // The poll that found the caller found the watched descriptor too.
  EXPECT_EQ(watchRuns, 1);
  // Each poll of the wait came after the loop's moment before a sleep.
  EXPECT_GE(beforeSleeps, 1);
}

}  // namespace
}  // namespace zk::host
