/*
 * Waits on a descriptor while the host loop and the hang-up signals stay served, and holds the
 * message helpers that the connection code shares. Each round of WaitForFd checks for a hang-up,
 * runs the loop's hooks, polls its own two entries together with the loop's watches, then
 * dispatches callbacks and timers before judging the result. The wait's deadline runs on the
 * monotonic clock, the loop's timers on the loop's own clock.
 */
#include "host/line/line_wait.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>
#include <algorithm>

#include "host/line/line_spec.h"

namespace zk::host {

namespace {

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Milliseconds from nowNs until dueNs (on the same clock's axis), rounded
// up; -1 for never.
int64_t MsUntil(int64_t dueNs, int64_t nowNs) {
  if (dueNs == INT64_MAX) return -1;
  // Rounding up turns 1 ns left into 1 ms; rounding down would give 0 and make the poll spin until
  // the timer is due.
  return std::max<int64_t>(0, (dueNs - nowNs + 999'999) / 1'000'000);
}

// How long one poll may last: the caller's limit, cut to the loop's next
// timer.
int PollTimeout(int64_t deadlineMs, const pc::HostLoop* loop) {
  int64_t ms = deadlineMs < 0 ? -1 : std::max<int64_t>(0, deadlineMs - MonotonicMs());
  if (loop) {
    const int64_t due = MsUntil(loop->NextDueNs(), loop->clock().NowNs());
    if (due >= 0) ms = ms < 0 ? due : std::min(ms, due);
  }
  return static_cast<int>(std::min<int64_t>(ms, INT32_MAX));
}

}  // namespace

WaitResult WaitForFd(int fd, short events, Signals* signals, int timeoutMs, short* revents, pc::HostLoop* loop) {
  // Fixed once, so that rounds cut short by signals or timers do not lengthen the wait.
  const int64_t deadlineMs = timeoutMs < 0 ? -1 : MonotonicMs() + timeoutMs;
  std::vector<pollfd> fds;
  for (;;) {
    if (signals && signals->HangUpArrived()) return WaitResult::HungUp;
    // poll() skips an entry whose descriptor is -1, so both entries keep their places without
    // signals.
    fds.assign({{fd, events, 0}, {signals ? signals->fd() : -1, POLLIN, 0}});
    // Runs before the watches are gathered, since output written here can change what needs
    // watching.
    if (loop) loop->BeforeSleep();
    const std::size_t watchedAt = fds.size();
    const std::size_t watched = loop ? loop->AppendWatched(fds) : 0;
    int n = poll(fds.data(), fds.size(), PollTimeout(deadlineMs, loop));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return WaitResult::Failed;
    if (loop) {
      if (n > 0) loop->DispatchWatched(fds.data() + watchedAt, watched);
      loop->RunDueTimers(loop->clock().NowNs());
    }
    if (signals && signals->HangUpArrived()) return WaitResult::HungUp;
    if (fds[0].revents) {
      if (revents) *revents = fds[0].revents;
      return WaitResult::Ready;
    }
    // Tested after readiness, so a timeout of 0 still polls once.
    if (deadlineMs >= 0 && MonotonicMs() >= deadlineMs) return WaitResult::TimedOut;
  }
}

WaitResult WaitForFd(const LineContext& ctx, int fd, short events, int timeoutMs, short* revents) {
  return WaitForFd(fd, events, ctx.signals, timeoutMs, revents, ctx.loop);
}

void Notice(const LineContext& ctx, const std::string& text) {
  const std::string line = OneLine(text);
  const std::string message = ComVariableName(ctx.comPort) + ": " + line;
  if (ctx.report) {
    ctx.report(message);
  } else {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
  }
  if (ctx.trace && ctx.trace->on(pc::kTraceLine)) ctx.trace->Linef(pc::kTraceLine, "COM%d %s", ctx.comPort, line.c_str());
}

std::unique_ptr<NoCarrierLine> HungUpWhileWaiting(const LineContext& ctx) {
  Notice(ctx, "hang-up signal while waiting; the door runs without a caller");
  return std::make_unique<NoCarrierLine>();
}

// Call it before anything that may change errno, such as close().
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace zk::host
