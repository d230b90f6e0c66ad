// Pieces the line kinds share while a connection is being set up: waiting on
// a descriptor with the hang-up signals in view, reporting to the sysop, and
// the line that is left when the wait for a caller ends in a hang-up.
#pragma once

#include <poll.h>

#include <functional>
#include <memory>
#include <string>

#include "host/proc/signals.h"
#include "platform/clock.h"
#include "platform/host_loop.h"
#include "platform/serial_line.h"
#include "platform/trace.h"

namespace zk::host {

// What a line kind is given while it opens its connection.
struct LineContext {
  pc::Clock& clock;
  int comPort = 1;
  Signals* signals = nullptr;   // may be null (tests)
  pc::Tracer* trace = nullptr;  // the sysop's trace, null in tests
  // The PC's host loop: the connection's descriptors are watched on it,
  // and it is served while the line waits for its caller (the sysop's
  // consoles and the broker among its watches and timers), so that a door
  // waiting for a call is seen and heard. Every line kind needs it; only a
  // listener's or a wait's own use may go without.
  pc::HostLoop* loop = nullptr;
  // Where the line's notices go (the door's messages); standard error when
  // empty (tests, tools).
  std::function<void(const std::string&)> report{};
};

enum class WaitResult { Ready, HungUp, TimedOut, Failed };

// Waits until fd has one of events (revents receives what it has), a hang-up
// signal comes, or timeoutMs passes (-1: no limit). The loop, when given,
// is served throughout as the PC's sleep serves it: its moment before a
// sleep before each poll, its watched descriptors polled too (their
// callbacks run as they are ready), its next timer ending each poll and its
// timers run as they fall due.
WaitResult WaitForFd(int fd, short events, Signals* signals, int timeoutMs, short* revents = nullptr,
                     pc::HostLoop* loop = nullptr);
// The same for a line kind: with ctx's signals, and ctx.loop served.
WaitResult WaitForFd(const LineContext& ctx, int fd, short events, int timeoutMs, short* revents = nullptr);

// One of the door's messages about the port: "ZELKORAN_COM<n>: text"; in
// the trace too.
void Notice(const LineContext& ctx, const std::string& text);

// "what: strerror(errno)".
std::string SystemError(const std::string& what);

class NoCarrierLine;
// The wait for a connection ended in a hang-up signal: says so and gives
// the line without carrier.
std::unique_ptr<NoCarrierLine> HungUpWhileWaiting(const LineContext& ctx);

// A line whose caller is gone before the door started (a hang-up signal
// ended the wait): no carrier, nothing to receive, output dropped. The door
// starts all the same and ends through its carrier check.
class NoCarrierLine : public pc::SerialLine {
 public:
  std::size_t Available() const override { return 0; }
  uint8_t Peek() const override { return 0; }
  void Consume() override {}
  void Transmit(uint8_t) override {}
  bool Dcd() const override { return false; }
};

}  // namespace zk::host
