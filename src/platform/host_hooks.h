// Where the PC model meets the host: things that have work to do between
// the program's checks and are not yet on the host loop's watches and timers
// (the UARTs' paced transmitters and receivers), and the sinks for the
// speaker and the bell.
#pragma once

#include <poll.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace zk::pc {

class HostPollable {
 public:
  virtual ~HostPollable() = default;
  // Descriptors to wait on while the PC sleeps.
  virtual void CollectPollFds(std::vector<pollfd>& /*fds*/) {}
  // Non-blocking work: read what has arrived, write what is queued, move
  // bytes in and out of devices. Returns true when anything moved.
  virtual bool Pump() = 0;
  // Earliest time (on the clock's nanosecond axis) at which Pump has work
  // that no descriptor will announce, e.g. the next paced character.
  virtual int64_t NextDueNs() const { return INT64_MAX; }
  // Called before the PC sleeps: the moment to bring a display up to date.
  virtual void BeforeSleep() {}
  // What the sleep's poll found on the descriptors CollectPollFds gave (in
  // the same order, revents filled in), before the Pump that follows it.
  // Not called when the sleep did not poll or the poll failed.
  virtual void Polled(const pollfd* /*fds*/, std::size_t /*count*/) {}
};

// The PC speaker and the console bell.
class SpeakerSink {
 public:
  virtual ~SpeakerSink() = default;
  virtual void Tone(unsigned hz) = 0;  // 0 = off
  virtual void Bell() = 0;
};

}  // namespace zk::pc
