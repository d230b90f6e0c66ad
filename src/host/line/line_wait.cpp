#include "host/line/line_wait.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/line/line_spec.h"

namespace zk::host {

WaitResult WaitForFd(int fd, short events, Signals* signals, int timeoutMs, short* revents) {
  for (;;) {
    if (signals && signals->HangUpArrived()) return WaitResult::HungUp;
    pollfd fds[2] = {{fd, events, 0}, {signals ? signals->fd() : -1, POLLIN, 0}};
    int n = poll(fds, 2, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return WaitResult::Failed;
    if (signals && signals->HangUpArrived()) return WaitResult::HungUp;
    if (n == 0) return WaitResult::TimedOut;
    if (fds[0].revents) {
      if (revents) *revents = fds[0].revents;
      return WaitResult::Ready;
    }
  }
}

void Notice(const LineContext& ctx, const std::string& text) {
  const std::string line = OneLine(text);
  std::fprintf(stderr, "%s: %s\n", ComVariableName(ctx.comPort).c_str(), line.c_str());
  std::fflush(stderr);
  if (ctx.trace && ctx.trace->on(pc::kTraceLine)) ctx.trace->Linef(pc::kTraceLine, "COM%d %s", ctx.comPort, line.c_str());
}

std::unique_ptr<NoCarrierLine> HungUpWhileWaiting(const LineContext& ctx) {
  Notice(ctx, "hang-up signal while waiting; the door runs without a caller");
  return std::make_unique<NoCarrierLine>();
}

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace zk::host
