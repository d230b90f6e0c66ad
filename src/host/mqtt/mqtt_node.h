// A door's node on the broker: keeps what the node is doing (from the run's
// events and the status source) and publishes it on the node's topics (see
// node_topics.h) while the broker is there, and the whole retained state
// again each time it comes back. With control on it listens on the answer
// topic and answers a page that is up. It is driven like its client: one
// descriptor, its events, a deadline.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "host/console/console_server.h"
#include "host/mqtt/mqtt_client.h"
#include "host/mqtt/mqtt_settings.h"
#include "host/mqtt/node_topics.h"
#include "platform/run_events.h"

namespace zk::host::mqtt {

class MqttNode : public pc::RunEventSink {
 public:
  static constexpr int64_t kPageRefreshNs = 5'000'000'000;  // the readable line's countdown
  static constexpr int64_t kStatusRefreshNs = 60'000'000'000;  // the caller's time left
  static constexpr std::size_t kMaxHeldEvents = 32;  // events kept while the broker is away
  static constexpr int kFinalFlushMs = 1000;

  struct Hooks {
    std::function<ConsoleStatus()> status;  // the caller and the time left
    std::function<bool()> answer;           // answers the page that is up
    std::function<void(const std::string&)> log;
  };

  static std::unique_ptr<MqttNode> Create(const MqttSettings& settings, int node, Hooks hooks, std::string& error);

  void OnRunEvent(const pc::RunEvent& event) override;

  int fd() const { return client_->fd(); }
  short events() const { return client_->events(); }
  void OnReadable() { client_->OnReadable(); }
  void OnWritable() { client_->OnWritable(); }
  int64_t NextDeadlineNs() const;  // on MqttClient::NowNs's axis
  void OnTimer();
  // Before the loop waits: a caller who has come (or changed) is published
  // at once, without a wake of its own.
  void BeforeWait();
  // The caller's line waits for its caller to connect (or no longer does).
  void SetWaitingForCaller(bool waiting);

  // The run is over: the event, the last state and online 0 go out (for at
  // most kFinalFlushMs), then the connection ends in order.
  void Close(int exitCode);

  // Called after the node's descriptor, events or deadline may have
  // changed outside its loop's own callbacks (a run event, a publish).
  void set_changed(std::function<void()> changed) { changed_ = std::move(changed); }

  const std::string& prefix() const { return prefix_; }
  bool connected() const { return client_->connected(); }

 private:
  MqttNode(const MqttSettings& settings, int node, Hooks hooks);
  NodeStatus Current() const;
  // The line and the status, each when it differs from what the broker
  // holds (always after a reconnection).
  void PublishState(bool always = false);
  void PublishEvent(const pc::RunEvent& event);
  void Connected();
  void Message(std::string_view topic, std::string_view payload);

  std::string prefix_;
  int node_;
  bool control_;
  Hooks hooks_;
  std::string host_;
  int pid_;
  std::unique_ptr<MqttClient> client_;
  console::Activity activity_ = console::Activity::Waiting;
  std::string reason_;
  std::string publishedCaller_;  // the caller of the last published state
  std::string publishedLine_, publishedStatus_;
  int64_t sinceUnix_;
  int64_t pageEndsNs_ = 0;
  int64_t lastStateNs_ = 0;
  std::deque<std::string> heldEvents_;
  bool closed_ = false;
  std::function<void()> changed_;
};

}  // namespace zk::host::mqtt
