/*
 * Waits on one descriptor while watching for a hang-up, so that a caller's loss ends a wait early,
 * and words the stderr notices that go with it.
 */
#include "host/line_wait.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/line_spec.h"

namespace zk::host {

WaitResult WaitForFd(int fd, short events, Signals* signals, int timeoutMs, short* revents) {
  for (;;) {
    if (signals && signals->HangUpArrived()) return WaitResult::HungUp;
    // poll skips a negative descriptor, so without signals only fd is watched.
    pollfd fds[2] = {{fd, events, 0}, {signals ? signals->fd() : -1, POLLIN, 0}};
    int n = poll(fds, 2, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return WaitResult::Failed;
    // A hang-up that arrived during the poll wins over data ready at the same moment.
    if (signals && signals->HangUpArrived()) return WaitResult::HungUp;
    if (n == 0) return WaitResult::TimedOut;
    if (fds[0].revents) {
      if (revents) *revents = fds[0].revents;
      return WaitResult::Ready;
    }
  }
}

void Notice(int comPort, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", ComVariableName(comPort).c_str(), OneLine(text).c_str());
  std::fflush(stderr);
}

std::unique_ptr<NoCarrierLine> HungUpWhileWaiting(int comPort) {
  Notice(comPort, "hang-up signal while waiting; the door runs without a caller");
  return std::make_unique<NoCarrierLine>();
}

// Call it straight after the failure, before another call changes errno.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace zk::host
