// The node's broker connection on the host loop: its one descriptor is a
// watch (POLLOUT only while something waits to go out), its deadline (the
// keep-alive, the next attempt, a refresh) a timer, both brought up to date
// after everything that can change them. Before each sleep the node may
// publish a caller who has come, without a wake of its own.
#pragma once

#include "host/mqtt/mqtt_node.h"
#include "platform/host_hooks.h"
#include "platform/host_loop.h"
#include "platform/pc.h"

namespace zk::host::mqtt {

class MqttOnLoop : private pc::HostPollable {
 public:
  MqttOnLoop(pc::Pc& pc, MqttNode& node);
  ~MqttOnLoop() override;
  MqttOnLoop(const MqttOnLoop&) = delete;
  MqttOnLoop& operator=(const MqttOnLoop&) = delete;

  // What serves the broker, and also (when given), while the caller's line
  // waits for its caller outside the loop.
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
    std::size_t alsoCount = 0;
  };

  // The watch and the timer as the node now wants them.
  void Sync();
  void Ready(short revents);
  void Due();
  bool Pump() override { return false; }
  void BeforeSleep() override;

  pc::Pc& pc_;
  MqttNode& node_;
  int watch_ = -1;
  int watchedFd_ = -1;
  int timer_ = -1;
  Waiting waiting_{*this};
};

}  // namespace zk::host::mqtt
