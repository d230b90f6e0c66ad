// The node's broker connection on the host loop: its one descriptor is a
// watch (POLLOUT only while something waits to go out), its deadline (the
// keep-alive, the next attempt, a refresh) a timer, both brought up to date
// after everything that can change them. Before each sleep the node may
// publish a caller who has come, without a wake of its own.
#pragma once

#include "host/mqtt/mqtt_node.h"
#include "platform/clock.h"
#include "platform/host_loop.h"

namespace zk::host::mqtt {

class MqttOnLoop {
 public:
  MqttOnLoop(pc::HostLoop& loop, pc::Clock& clock, MqttNode& node);
  ~MqttOnLoop();
  MqttOnLoop(const MqttOnLoop&) = delete;
  MqttOnLoop& operator=(const MqttOnLoop&) = delete;

 private:
  // The watch and the timer as the node now wants them.
  void Sync();
  void Ready(short revents);
  void Due();
  void BeforeSleep();

  pc::HostLoop& loop_;
  pc::Clock& clock_;
  MqttNode& node_;
  int watch_ = -1;
  int watchedFd_ = -1;
  int timer_ = -1;
  int beforeSleep_ = -1;
};

}  // namespace zk::host::mqtt
