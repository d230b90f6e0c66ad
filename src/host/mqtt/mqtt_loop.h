// The node's broker connection on the host loop: its one descriptor is a
// watch (POLLOUT only while something waits to go out), its deadline (the
// keep-alive, the next attempt, a refresh) a timer, both brought up to date
// after everything that can change them. Before each sleep the node may
// publish a caller who has come, without a wake of its own.
#pragma once

#include "host/mqtt/mqtt_node.h"
#include "platform/clock.h"
#include "platform/host_hooks.h"
#include "platform/host_loop.h"
#include "platform/pc.h"

namespace zk::host::mqtt {

class MqttOnLoop {
 public:
  MqttOnLoop(pc::HostLoop& loop, pc::Clock& clock, MqttNode& node);
  MqttOnLoop(pc::Pc& pc, MqttNode& node) : MqttOnLoop(pc.loop(), pc.clock(), node) {}
  ~MqttOnLoop();
  MqttOnLoop(const MqttOnLoop&) = delete;
  MqttOnLoop& operator=(const MqttOnLoop&) = delete;

  // For the caller line's wait for its caller, which polls the loop's
  // watches but runs none of its timers: also (when given), with the
  // node's timer run when due and its deadline bounding each poll.
  pc::HostPollable* WhileWaiting(pc::HostPollable* also) {
    waiting_.also = also;
    return &waiting_;
  }

 private:
  struct Waiting : pc::HostPollable {
    explicit Waiting(MqttOnLoop& owner) : owner(owner) {}
    void CollectPollFds(std::vector<pollfd>& fds) override;
    void Polled(const pollfd* fds, std::size_t count) override;
    bool Pump() override;
    int64_t NextDueNs() const override;
    void BeforeSleep() override;
    MqttOnLoop& owner;
    pc::HostPollable* also = nullptr;
  };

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
  Waiting waiting_{*this};
};

}  // namespace zk::host::mqtt
