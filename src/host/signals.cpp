#include "host/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zk::host {

namespace {

// What the handler reaches: a flag for the program's checks and a pipe that
// wakes its poll(). Set while one HangUpSignals is installed; a signal
// handler can reach nothing but globals.
volatile sig_atomic_t gSignalPipe = -1;
volatile sig_atomic_t gHangUpRaised = 0;

void OnSignal(int) {
  int saved = errno;
  gHangUpRaised = 1;
  int fd = gSignalPipe;
  if (fd >= 0) {
    char b = 1;
    ssize_t n = write(fd, &b, 1);  // a full pipe already says enough
    (void)n;
  }
  errno = saved;
}

}  // namespace

HangUpSignals::HangUpSignals(std::function<void()> onHangUp) : onHangUp_(std::move(onHangUp)) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readFd_ = fds[0];
  writeFd_ = fds[1];
  gHangUpRaised = 0;
  gSignalPipe = writeFd_;
  struct sigaction sa {};
  sa.sa_handler = &OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART | SA_RESETHAND;  // the second signal takes its default course
  sigaction(SIGHUP, &sa, &oldHup_);
  sigaction(SIGTERM, &sa, &oldTerm_);
  // A caller who vanishes mid-write is a carrier loss, not the end of the process.
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, &oldPipe_);
}

HangUpSignals::~HangUpSignals() {
  if (readFd_ < 0) return;
  sigaction(SIGHUP, &oldHup_, nullptr);
  sigaction(SIGTERM, &oldTerm_, nullptr);
  sigaction(SIGPIPE, &oldPipe_, nullptr);
  gSignalPipe = -1;
  close(readFd_);
  close(writeFd_);
}

bool HangUpSignals::Check() {
  if (raised_) return true;
  if (readFd_ < 0 || !gHangUpRaised) return false;
  char buf[64];
  while (read(readFd_, buf, sizeof buf) > 0) {
  }
  raised_ = true;
  return true;
}

void HangUpSignals::CollectPollFds(std::vector<pollfd>& fds) {
  if (readFd_ >= 0 && !raised_) fds.push_back({readFd_, POLLIN, 0});
}

bool HangUpSignals::Pump() {
  if (reported_ || !Check()) return false;
  reported_ = true;
  if (onHangUp_) onHangUp_();
  return true;
}

}  // namespace zk::host
