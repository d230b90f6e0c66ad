/*
 * Turns run events and the status source into a door's topics on the broker. OnRunEvent,
 * SetWaitingForCaller, BeforeWait and OnTimer lead to PublishState, which builds a NodeStatus and
 * sends the parts that changed. While the broker is away events queue up, and Connected sends the
 * state and then the queue. Close must come last: once closed_ is set, run events, answers and
 * refreshes are ignored.
 */
#include "host/mqtt/mqtt_node.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>


namespace zk::host::mqtt {

namespace {
constexpr int kQos = 1;
constexpr int64_t kNsPerSecond = 1'000'000'000;
}  // namespace

std::unique_ptr<MqttNode> MqttNode::Create(const MqttSettings& settings, int node, Hooks hooks, std::string& error) {
  std::unique_ptr<MqttNode> n(new MqttNode(settings, node, std::move(hooks)));
  MqttClient::Handlers handlers;
  // The raw pointer stays good when n is returned: the node itself does not move, and it owns the
  // client that holds these handlers.
  MqttNode* self = n.get();
  handlers.connected = [self] { self->Connected(); };
  handlers.message = [self](std::string_view topic, std::string_view payload) { self->Message(topic, payload); };
  handlers.log = n->hooks_.log;
  // The will uses the same topic as the online flag in Connected, so a connection lost without a
  // disconnect leaves kOffline there.
  Will will{NodeTopic(n->prefix_, node, kOnlineLevel), kOffline, kQos, true};
  const std::string clientId = "zelkoran-" + n->host_ + "-" + std::to_string(node) + "-" + std::to_string(n->pid_);
  n->client_ = MqttClient::Create(settings.access, clientId, will, std::move(handlers), error);
  if (!n->client_) return nullptr;
  n->client_->Start();
  return n;
}

MqttNode::MqttNode(const MqttSettings& settings, int node, Hooks hooks)
    : prefix_(settings.prefix),
      node_(node),
      control_(settings.control),
      hooks_(std::move(hooks)),
      host_(MachineName()),
      pid_(static_cast<int>(::getpid())),
      sinceUnix_(std::time(nullptr)) {}

NodeStatus MqttNode::Current() const {
  NodeStatus s;
  s.run.node = node_;
  s.host = host_;
  s.pid = pid_;
  s.run.activity = activity_;
  s.since = UtcTime(sinceUnix_);
  if (hooks_.status) {
    const ConsoleStatus st = hooks_.status();
    s.run.caller = CallerText(st.caller);
    s.run.secondsLeft = s.run.caller.empty() ? -1 : st.secondsLeft;  // no caller's record yet
  }
  if (activity_ == console::Activity::Paging) {
    s.run.reason = CallerText(reason_);
    const int64_t left = pageEndsNs_ - MqttClient::NowNs();
    // Rounded up, so 4.2 s left shows as 5 and 0 appears only when the time is up; a page already
    // past its end stays at 0.
    s.run.pageSecondsLeft = static_cast<int>(std::max<int64_t>(0, (left + kNsPerSecond - 1) / kNsPerSecond));
  }
  return s;
}

void MqttNode::PublishState(bool always) {
  // Set even when nothing turns out to differ: NextDeadlineNs counts from here, and an old value
  // would leave the deadline in the past and wake the loop again at once.
  lastStateNs_ = MqttClient::NowNs();
  if (!client_->connected()) return;
  const NodeStatus s = Current();
  publishedCaller_ = s.run.caller;
  std::string line = ReadableLine(s), status = EncodeStatus(s);
  // The published copy changes only when Publish succeeds, so a refused line still differs and is
  // tried again at the next state.
  if ((always || line != publishedLine_) && client_->Publish(NodeTopic(prefix_, node_), line, kQos, true))
    publishedLine_ = std::move(line);
  if ((always || status != publishedStatus_) &&
      client_->Publish(NodeTopic(prefix_, node_, kStatusLevel), status, kQos, true))
    publishedStatus_ = std::move(status);
}

void MqttNode::Connected() {
  client_->Publish(NodeTopic(prefix_, node_, kOnlineLevel), closed_ ? kOffline : kOnline, kQos, true);
  PublishState(true);
  while (!heldEvents_.empty()) {
    client_->Publish(NodeTopic(prefix_, node_, kEventLevel), heldEvents_.front(), kQos, false);
    heldEvents_.pop_front();
  }
  if (control_ && !closed_) client_->Subscribe(NodeTopic(prefix_, node_, kAnswerLevel), kQos);
}

void MqttNode::Message(std::string_view topic, std::string_view) {
  // Any message on the answer topic answers; nothing else is listened to.
  if (!control_ || closed_ || topic != NodeTopic(prefix_, node_, kAnswerLevel)) return;
  if (hooks_.answer) hooks_.answer();
}

void MqttNode::PublishEvent(const pc::RunEvent& event) {
  std::string payload = EncodeEvent(event, node_);
  if (client_->connected()) {
    client_->Publish(NodeTopic(prefix_, node_, kEventLevel), payload, kQos, false);
    return;
  }
  // At the limit the oldest event gives way: with 32 held, the next one pushes out the first.
  if (heldEvents_.size() >= kMaxHeldEvents) heldEvents_.pop_front();
  heldEvents_.push_back(std::move(payload));
}

void MqttNode::OnRunEvent(const pc::RunEvent& event) {
  if (closed_) return;
  const console::Activity before = activity_;
  activity_ = console::ActivityAfter(event.kind);
  // The start time moves only with a real change of activity; an event that leaves the activity as
  // it was keeps it.
  if (activity_ != before) sinceUnix_ = std::time(nullptr);
  if (event.kind == pc::RunEvent::Kind::PageStarted) {
    reason_ = event.reason;
    // Must be set before PublishState below, which works out the page's countdown from it.
    pageEndsNs_ = MqttClient::NowNs() + static_cast<int64_t>(event.pageSeconds) * kNsPerSecond;
  }
  PublishEvent(event);
  PublishState();
  if (changed_) changed_();
}

int64_t MqttNode::NextDeadlineNs() const {
  int64_t due = client_->NextDeadlineNs();
  // The refresh counts only while connected; OnTimer publishes nothing otherwise, and a refresh
  // already due would keep waking the loop.
  if (client_->connected() && !closed_)
    due = std::min(due, lastStateNs_ + (activity_ == console::Activity::Paging ? kPageRefreshNs : kStatusRefreshNs));
  return due;
}

void MqttNode::OnTimer() {
  client_->OnTimer();
  if (closed_ || !client_->connected()) return;
  const int64_t every = activity_ == console::Activity::Paging ? kPageRefreshNs : kStatusRefreshNs;
  if (MqttClient::NowNs() >= lastStateNs_ + every) PublishState();
}

void MqttNode::BeforeWait() {
  if (closed_ || !client_->connected() || !hooks_.status) return;
  // Runs before each sleep, so an unchanged caller costs a status lookup and no publish.
  if (CallerText(hooks_.status().caller) == publishedCaller_) return;
  PublishState();
  if (changed_) changed_();
}

void MqttNode::SetWaitingForCaller(bool waiting) {
  using console::Activity;
  // Swaps only between the two waiting activities; one set by a run event, such as a page, is left
  // alone.
  if (closed_ || (activity_ != Activity::Waiting && activity_ != Activity::WaitingForCaller)) return;
  const Activity now = waiting ? Activity::WaitingForCaller : Activity::Waiting;
  if (now == activity_) return;
  activity_ = now;
  sinceUnix_ = std::time(nullptr);
  PublishState();
  if (changed_) changed_();
}

void MqttNode::Close(int exitCode) {
  if (closed_) return;
  pc::RunEvent ended{pc::RunEvent::Kind::RunEnded};
  if (hooks_.status) ended.caller = hooks_.status().caller;
  ended.exitCode = exitCode;
  // Has to run before closed_ is set, since OnRunEvent returns at once on a closed node. With
  // closed_ set, a connection made later reports kOffline.
  OnRunEvent(ended);
  closed_ = true;
  // Sent explicitly because a broker drops the will when the client disconnects in order.
  if (client_->connected()) client_->Publish(NodeTopic(prefix_, node_, kOnlineLevel), kOffline, kQos, true);
  client_->Disconnect(kFinalFlushMs);
}

}  // namespace zk::host::mqtt
