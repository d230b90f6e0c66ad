#include "host/proc/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace zk::host {

namespace {

void OnStop(int sig);
void OnFatal(int sig);
void OnWinch(int sig);
void OnCont(int sig);
void OnGraceOver(int sig);

struct Handled {
  int sig;
  void (*handler)(int);
};
// Every signal the door takes, and what it does with each.
const Handled kHandled[] = {
    {SIGHUP, &OnStop},   {SIGTERM, &OnStop},  {SIGINT, &OnStop},   {SIGQUIT, &OnStop},
    {SIGSEGV, &OnFatal}, {SIGABRT, &OnFatal}, {SIGBUS, &OnFatal},  {SIGFPE, &OnFatal},
    {SIGWINCH, &OnWinch}, {SIGCONT, &OnCont}, {SIGALRM, &OnGraceOver}, {SIGPIPE, SIG_IGN},
};
constexpr std::size_t kHandledCount = sizeof kHandled / sizeof kHandled[0];

// The one record of what arrived. A handler has no object to reach, so this
// is where the handlers and the installed Signals meet.
struct SignalRecord {
  volatile sig_atomic_t installed = 0;
  volatile sig_atomic_t wakeFd = -1;
  volatile sig_atomic_t pending = 0;  // something came since the pipe was last emptied
  volatile sig_atomic_t stops = 0;    // hang-up and stop signals so far
  volatile sig_atomic_t graceSeconds = Signals::kEndNowGraceSeconds;
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t continued = 0;
  void (*volatile restoreFn)(void*) = nullptr;
  void* volatile restoreCtx = nullptr;
  struct sigaction previous[kHandledCount]{};
};
SignalRecord gRecord;

void Wake() {
  gRecord.pending = 1;
  int fd = gRecord.wakeFd;
  if (fd >= 0) {
    char b = 1;
    ssize_t n = write(fd, &b, 1);  // a full pipe already says enough
    (void)n;
  }
}

void OnStop(int) {
  int saved = errno;
  // The stop signals are blocked while this runs, so the count is safe.
  gRecord.stops = gRecord.stops + 1;
  if (gRecord.stops == 2) alarm(static_cast<unsigned>(gRecord.graceSeconds));
  Wake();
  errno = saved;
}

void OnFatal(int sig) {
  int saved = errno;
  Signals::EmergencyRestore();
  for (std::size_t i = 0; i < kHandledCount; ++i)
    if (kHandled[i].sig == sig) sigaction(sig, &gRecord.previous[i], nullptr);
  errno = saved;
  raise(sig);  // delivered on return, to the handler there was before
}

void OnWinch(int) {
  int saved = errno;
  gRecord.resized = 1;
  Wake();
  errno = saved;
}

void OnCont(int) {
  int saved = errno;
  gRecord.continued = 1;
  Wake();
  errno = saved;
}

// A second stop signal came and the run has still not ended.
void OnGraceOver(int) {
  Signals::EmergencyRestore();
  _exit(Signals::kExitForced);
}

}  // namespace

Signals::Signals(pc::Pc& pc, unsigned endNowGraceSeconds) : pc_(pc) {
  if (gRecord.installed) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readFd_ = fds[0];
  writeFd_ = fds[1];
  gRecord.pending = 0;
  gRecord.stops = 0;
  gRecord.graceSeconds = static_cast<sig_atomic_t>(endNowGraceSeconds < 1 ? 1 : endNowGraceSeconds);
  gRecord.resized = 0;
  gRecord.continued = 0;
  gRecord.restoreFn = nullptr;
  gRecord.restoreCtx = nullptr;
  gRecord.wakeFd = writeFd_;
  gRecord.installed = 1;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  for (const Handled& h : kHandled)
    if (h.handler == &OnStop) sigaddset(&sa.sa_mask, h.sig);
  sa.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kHandledCount; ++i) {
    sa.sa_handler = kHandled[i].handler;
    sigaction(kHandled[i].sig, &sa, &gRecord.previous[i]);
  }
  watch_ = pc_.loop().Watch(readFd_, POLLIN, [this](short) { Notice(); });
}

Signals::~Signals() {
  if (readFd_ < 0) return;
  pc_.loop().Unwatch(watch_);
  alarm(0);
  for (std::size_t i = 0; i < kHandledCount; ++i) sigaction(kHandled[i].sig, &gRecord.previous[i], nullptr);
  gRecord.wakeFd = -1;
  gRecord.restoreFn = nullptr;
  gRecord.restoreCtx = nullptr;
  gRecord.installed = 0;
  close(readFd_);
  close(writeFd_);
}

void Signals::TakePending() {
  if (readFd_ < 0 || !gRecord.pending) return;
  gRecord.pending = 0;
  char buf[64];
  while (read(readFd_, buf, sizeof buf) > 0) {
  }
}

bool Signals::HangUpArrived() {
  if (readFd_ < 0) return false;
  Notice();
  return gRecord.stops > 0;
}

bool Signals::TakeResized() {
  if (readFd_ < 0 || !gRecord.resized) return false;
  gRecord.resized = 0;
  return true;
}

bool Signals::TakeContinued() {
  if (readFd_ < 0 || !gRecord.continued) return false;
  gRecord.continued = 0;
  return true;
}

void Signals::set_emergency_restore(void (*fn)(void*), void* ctx) {
  if (readFd_ < 0) return;
  gRecord.restoreFn = nullptr;  // never a function with another's context
  gRecord.restoreCtx = ctx;
  gRecord.restoreFn = fn;
}

void Signals::drop_emergency_restore(void* ctx) {
  if (readFd_ < 0 || gRecord.restoreCtx != ctx) return;
  gRecord.restoreFn = nullptr;
  gRecord.restoreCtx = nullptr;
}

void Signals::EmergencyRestore() {
  void (*fn)(void*) = gRecord.restoreFn;
  if (fn) fn(gRecord.restoreCtx);
}

void Signals::Notice() {
  TakePending();
  if (gRecord.stops == 0) return;
  pc_.RequestStop(gRecord.stops >= 2 ? pc::StopRequest::AtOnce : pc::StopRequest::HangUp);
  if (!hangUpReported_) {
    hangUpReported_ = true;
    if (onHangUp_) onHangUp_();
  }
}

}  // namespace zk::host
