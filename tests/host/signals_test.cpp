/*
 * Raises real signals in the test process and checks what Signals makes of them. A signal makes
 * its fd readable and pc.Service empties it again; hang-up and stop signals become a stop request,
 * while resize and continue are only noted, to be taken once. The cases that end the process run
 * in a forked child, which leaves a mark in a pipe if the terminal was restored.
 */
#include "host/proc/signals.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>

#include "platform/manual_pc.h"

namespace zk::host {
namespace {

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

TEST(Signals, EveryHangUpOrStopSignalAsksTheRunToStopThenAtOnce) {
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    pc::Pc pc(pc::ManualOptions());
    int hangUps = 0;
    {
      Signals signals(pc);
      ASSERT_TRUE(signals.ok());
      signals.set_on_hang_up([&] { ++hangUps; });
      EXPECT_FALSE(signals.HangUpArrived());
      raise(sig);
      pc.Service(true);
      EXPECT_EQ(pc.stopRequest(), pc::StopRequest::HangUp);
      EXPECT_TRUE(signals.HangUpArrived());
      EXPECT_FALSE(Readable(signals.fd()));  // taken: the PC's sleep does not spin on it
      raise(sig);
      pc.Service(true);
      pc.Service(true);
      EXPECT_EQ(pc.stopRequest(), pc::StopRequest::AtOnce);
      EXPECT_EQ(hangUps, 1);
    }
    // The handlers there were before are back, and the last resort is off.
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    // alarm(0) returns the seconds left on a pending alarm, so 0 means that the second stop left
    // none running.
    EXPECT_EQ(alarm(0), 0u);
  }
}

TEST(Signals, ResizeAndContinueAreNotedOnceAndStopNothing) {
  pc::Pc pc(pc::ManualOptions());
  Signals signals(pc);
  EXPECT_FALSE(signals.TakeResized());
  raise(SIGWINCH);
  raise(SIGCONT);
  EXPECT_TRUE(Readable(signals.fd()));  // wakes a sleeping PC
  pc.Service(true);
  EXPECT_FALSE(Readable(signals.fd()));
  EXPECT_TRUE(signals.TakeResized());
  EXPECT_FALSE(signals.TakeResized());
  EXPECT_TRUE(signals.TakeContinued());
  EXPECT_FALSE(signals.HangUpArrived());
  EXPECT_EQ(pc.stopRequest(), pc::StopRequest::None);
}

TEST(Signals, OneInstalledAtATime) {
  pc::Pc pc(pc::ManualOptions());
  Signals first(pc);
  Signals second(pc);
  EXPECT_TRUE(first.ok());
  EXPECT_FALSE(second.ok());
  raise(SIGWINCH);
  EXPECT_TRUE(first.TakeResized());
}

// In a child: the emergency restore writes into a pipe, so the parent sees
// whether it ran before the child ended.
void RestoreMark(void* fd) {
  char m = 'R';
  ssize_t n = write(*static_cast<int*>(fd), &m, 1);
  (void)n;
}

struct ChildEnd {
  int status = 0;
  bool restored = false;
};

template <typename Body>
ChildEnd InChild(Body body, unsigned graceSeconds = Signals::kEndNowGraceSeconds) {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    pc::Pc pc(pc::ManualOptions());
    Signals signals(pc, graceSeconds);
    signals.set_emergency_restore(&RestoreMark, &p[1]);
    body(pc);
    // _exit skips the exit handlers and stdio buffers the child copied from the test process, so
    // they do not run twice.
    _exit(0);
  }
  // The parent has to drop its own write end, or the read below would wait forever for a child
  // that ended without the mark.
  close(p[1]);
  ChildEnd end;
  waitpid(pid, &end.status, 0);
  char m = 0;
  end.restored = read(p[0], &m, 1) == 1 && m == 'R';
  close(p[0]);
  return end;
}

TEST(Signals, ARunThatDoesNotEndAfterTheSecondStopIsEndedWithTheTerminalBack) {
  // The program never looks (stuck): the last resort ends it.
  ChildEnd end = InChild([](pc::Pc&) {
    raise(SIGTERM);
    raise(SIGTERM);
    // pause returns after a handled signal, hence the loop. Nothing here calls Service, so only
    // the grace of one second passed below can end the child.
    for (;;) pause();
  }, 1);
  ASSERT_TRUE(WIFEXITED(end.status));
  EXPECT_EQ(WEXITSTATUS(end.status), Signals::kExitForced);
  EXPECT_TRUE(end.restored);
}

TEST(Signals, FatalSignalPutsTheTerminalBackThenTakesItsCourse) {
  ChildEnd end = InChild([](pc::Pc&) { raise(SIGABRT); });
  // The child has to die of the signal itself, not exit with a code, so that whoever waits for it
  // sees the real cause.
  ASSERT_TRUE(WIFSIGNALED(end.status));
  EXPECT_EQ(WTERMSIG(end.status), SIGABRT);
  EXPECT_TRUE(end.restored);
}

}  // namespace
}  // namespace zk::host
