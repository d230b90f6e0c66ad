// The node's broker connection watched by the PC's sleep: its one
// descriptor joins the poll, what the poll found is handed on, and its
// deadline bounds the sleep.
#pragma once

#include "host/mqtt/mqtt_node.h"
#include "platform/host_hooks.h"
#include "platform/pc.h"

namespace zk::host::mqtt {

class MqttPollable : public pc::HostPollable {
 public:
  MqttPollable(pc::Pc& pc, MqttNode& node) : pc_(pc), node_(node) { pc_.AddPollable(this); }
  ~MqttPollable() override { pc_.RemovePollable(this); }
  MqttPollable(const MqttPollable&) = delete;
  MqttPollable& operator=(const MqttPollable&) = delete;

  void CollectPollFds(std::vector<pollfd>& fds) override;
  void Polled(const pollfd* fds, std::size_t count) override;
  bool Pump() override;
  int64_t NextDueNs() const override;
  void BeforeSleep() override { node_.BeforeWait(); }

 private:
  pc::Pc& pc_;
  MqttNode& node_;
  int polledFd_ = -1;
  short revents_ = 0;
};

}  // namespace zk::host::mqtt
