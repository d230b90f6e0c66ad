// Every signal the door takes, in one place with one record of what came.
//
// - Hang-up and stop signals (SIGHUP, SIGTERM, SIGINT, SIGQUIT) end the run
//   as a hang-up, in every run: the PC is asked to stop (the program's
//   carrier checks then end the run through its usual shutdown, so the
//   records are written back and the terminal put back) and every caller
//   line loses its carrier. A second one (supervisors repeat themselves)
//   asks the PC to stop at once: no more waiting for output to leave. Should
//   the run still not have ended the grace later (kEndNowGraceSeconds
//   unless the constructor is given another), the terminal is
//   put back and the process ends with kExitForced.
// - Fatal signals (SIGSEGV, SIGABRT, SIGBUS, SIGFPE) put the terminal back,
//   then take the course they had before.
// - SIGWINCH and SIGCONT are noted for the sysop's terminal.
// - SIGPIPE is ignored: a caller who vanishes mid-write is a carrier loss,
//   not the end of the process.
//
// The handlers only note what came and write a byte into a pipe that wakes
// the PC's poll(); the rest happens in the program's own flow. One Signals
// object is installed at a time (the door makes it first and keeps it to the
// end); it puts the previous handlers back when it goes.
#pragma once

#include <csignal>
#include <functional>

#include "platform/pc.h"

namespace zk::host {

class Signals {
 public:
  static constexpr unsigned kEndNowGraceSeconds = 5;
  static constexpr int kExitForced = 128 + SIGTERM;  // as a process killed by SIGTERM

  // Installs the handlers and watches the wake-up pipe in the PC's host loop. The grace:
  // how long a run may still take after a second stop signal (at least 1 s).
  explicit Signals(pc::Pc& pc, unsigned endNowGraceSeconds = kEndNowGraceSeconds);
  ~Signals();
  Signals(const Signals&) = delete;
  Signals& operator=(const Signals&) = delete;

  // False when the handlers could not be installed (no pipe, or another
  // Signals is installed): nothing is caught then.
  bool ok() const { return readFd_ >= 0; }
  // Becomes readable when a signal has come (for waits outside the PC's own
  // sleep, such as waiting for a caller).
  int fd() const { return readFd_; }
  // True once a hang-up or stop signal has come.
  bool HangUpArrived();
  // Runs once, after the first hang-up or stop signal.
  void set_on_hang_up(std::function<void()> f) { onHangUp_ = std::move(f); }

  // True once each time the terminal was resized, or the process continued
  // after a stop, since the last call.
  bool TakeResized();
  bool TakeContinued();

  // What puts the sysop's terminal back from inside a handler (fatal
  // signals, the last resort of a second stop signal); async-signal-safe.
  // nullptr: none.
  void set_emergency_restore(void (*fn)(void*), void* ctx);
  // Takes it away again, if it is still the one with this context.
  void drop_emergency_restore(void* ctx);
  // Runs it, as a handler does. Async-signal-safe.
  static void EmergencyRestore();


 private:
  void TakePending();
  // What came: a hang-up or stop signal asks the PC to stop (at once after
  // the second) and runs on_hang_up once.
  void Notice();

  pc::Pc& pc_;
  int readFd_ = -1;
  int writeFd_ = -1;
  int watch_ = -1;
  bool hangUpReported_ = false;
  std::function<void()> onHangUp_;
};

}  // namespace zk::host
