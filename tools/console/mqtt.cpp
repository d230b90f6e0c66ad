// zelkoran-console --mqtt URL list | watch: the node list and the page
// watch for every node that publishes to a broker, on every host. The
// password comes from the environment, as for the door.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

#include "commands.h"
#include "host/mqtt/mqtt_client.h"
#include "host/mqtt/mqtt_settings.h"
#include "host/mqtt/node_topics.h"
#include "node_link.h"

namespace zk::console_tool {

namespace {

using namespace host::mqtt;

constexpr int64_t kNsPerMs = 1'000'000;
constexpr int64_t kReachNs = 10'000'000'000;      // list: the broker must answer within this
constexpr int64_t kRetainedGraceNs = 300'000'000;  // list: retained messages after the subscription's answer

int Fail(const std::string& what) {
  std::fprintf(stderr, "zelkoran-console: %s\n", what.c_str());
  return 1;
}

std::string Env(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? v : "";
}

// Where the nodes are: the URL's prefix, or every BBS under the root.
std::string Pattern(const MqttUrl& url, const char* level) {
  // A + in an MQTT filter matches exactly one topic level. With the prefix a/b and the level x the
  // result is a/b/node/+/x; without a prefix the first + stands for any one BBS under the root.
  const std::string prefix = url.prefix.empty() ? std::string(kTopicRoot) + "/+" : url.prefix;
  return prefix + "/node/+/" + level;
}

// One broker connection, driven by the caller: Open once, then Step over and over, since nothing
// here starts a thread. The handlers capture this, so a session must not be moved or copied after
// Open. onMessage may be set after Open because it is looked up at each message.
class BrokerSession {
 public:
  bool Open(const std::string& text, std::vector<const char*> levels, std::string& error) {
    BrokerAccess access;
    if (!ParseMqttUrl(text, access.url, error) || !ReadBrokerAccess(Env, access, error)) return false;
    url_ = access.url;
    MqttClient::Handlers handlers;
    // levels is captured by value because the parameter is gone once Open returns; the strings it
    // points to must outlive the session, as constants do. url_ has to be set before this can run.
    handlers.connected = [this, levels] {
      for (const char* level : levels)
        if (int mid = client_->Subscribe(Pattern(url_, level), 1); mid >= 0) waiting_.insert(mid);
    };
    handlers.subscribed = [this](int mid) {
      waiting_.erase(mid);
      // Stamped when the last awaited answer is in: with ids 1 and 2 waiting, the answer to 1
      // leaves the set at {2} and the answer to 2 empties it. Zero means not yet subscribed.
      if (waiting_.empty()) subscribedNs_ = MqttClient::NowNs();
    };
    handlers.message = [this](std::string_view topic, std::string_view payload) {
      if (onMessage) onMessage(topic, payload);
    };
    handlers.log = [](const std::string& line) { std::fprintf(stderr, "zelkoran-console: %s\n", line.c_str()); };
    client_ = MqttClient::Create(access, "zelkoran-console-" + std::to_string(::getpid()), std::nullopt,
                                 std::move(handlers), error);
    // Comes before the check on client_, so the password is wiped when Create fails as well.
    Wipe(access.password);
    if (!client_) return false;
    client_->Start();
    return true;
  }

  // One wait on the connection, until untilNs at the latest.
  void Step(int64_t untilNs) {
    const int64_t due = std::min(untilNs, client_->NextDeadlineNs());
    const int64_t waitNs = std::max<int64_t>(0, due - MqttClient::NowNs());
    pollfd p{client_->fd(), client_->events(), 0};
    // Rounds up, as poll counts whole milliseconds: 2,500,000 ns gives 2 + 1 = 3 ms, where 2 would
    // wake too early. The cap of 1000 also lets an untilNs of INT64_MAX fit an int. Without a
    // socket poll gets no descriptors and just sleeps.
    const int ms = static_cast<int>(std::min<int64_t>(waitNs / kNsPerMs + 1, 1000));
    const int n = ::poll(&p, p.fd >= 0 ? 1 : 0, ms);
    if (n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) client_->OnReadable();
    // fd() is asked again, in case OnReadable has just closed the connection.
    if (n > 0 && (p.revents & POLLOUT) && client_->fd() >= 0) client_->OnWritable();
    if (MqttClient::NowNs() >= client_->NextDeadlineNs()) client_->OnTimer();
  }

  const MqttUrl& url() const { return url_; }
  bool subscribed() const { return subscribedNs_ != 0; }
  int64_t subscribedNs() const { return subscribedNs_; }
  std::function<void(std::string_view, std::string_view)> onMessage;

 private:
  MqttUrl url_;
  std::unique_ptr<MqttClient> client_;
  std::set<int> waiting_;
  int64_t subscribedNs_ = 0;
};

using NodeKey = std::tuple<std::string, int>;  // prefix, node

}  // namespace

int MqttList(const std::string& url) {
  BrokerSession session;
  std::string error;
  if (!session.Open(url, {kStatusLevel, kOnlineLevel}, error)) return Fail(error);
  std::map<NodeKey, NodeStatus> status;
  std::map<NodeKey, bool> online;
  session.onMessage = [&](std::string_view topic, std::string_view payload) {
    std::string prefix, level;
    int node = 0;
    if (!SplitNodeTopic(topic, prefix, node, level)) return;
    if (level == kOnlineLevel) online[{prefix, node}] = payload == kOnline;
    NodeStatus s;
    // A status counts only if the node in its payload is the node in its topic.
    if (level == kStatusLevel && DecodeStatus(payload, s) && s.run.node == node) status[{prefix, node}] = s;
  };
  const int64_t start = MqttClient::NowNs();
  // Nothing tells how many retained messages will come, so the wait has two parts: up to 10 s for
  // the broker's answer, then 300 ms more. An answer after 2 s ends the loop at about 2.3 s.
  while (!session.subscribed() || MqttClient::NowNs() < session.subscribedNs() + kRetainedGraceNs) {
    if (!session.subscribed() && MqttClient::NowNs() >= start + kReachNs)
      return Fail("broker " + HostAndPort(session.url()) + " did not answer");
    session.Step(session.subscribed() ? session.subscribedNs() + kRetainedGraceNs : start + kReachNs);
  }
  std::vector<std::pair<NodeKey, NodeStatus>> rows;
  // A retained status can outlast its node, so it needs an online message beside it. A key without
  // one reads as false and is left out.
  for (auto& [key, s] : status)
    if (online[key] && s.run.activity != host::console::Activity::Ended) rows.emplace_back(key, s);
  std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) {
    return std::tie(a.second.host, std::get<0>(a.first), a.second.run.node) <
           std::tie(b.second.host, std::get<0>(b.first), b.second.run.node);
  });
  if (rows.empty()) {
    std::printf("no node publishes to %s on %s\n", Pattern(session.url(), "").c_str(), HostAndPort(session.url()).c_str());
    return 0;
  }
  std::printf("%-5s %-16s %-26s %-36s %s\n", "node", "host", "caller", "doing", "time left");
  for (auto& [key, s] : rows)
    std::printf("%-5d %-16s %-26s %-36s %s\n", s.run.node, host::console::Visible(s.host).c_str(),
                host::console::Visible(s.run.caller).c_str(), DescribeActivity(s.run).c_str(),
                Clock(s.run.secondsLeft).c_str());
  return 0;
}

int MqttWatch(const std::string& url, bool notify) {
  BrokerSession session;
  std::string error;
  if (!session.Open(url, {kStatusLevel, kEventLevel}, error)) return Fail(error);
  std::map<NodeKey, std::string> hosts;
  session.onMessage = [&](std::string_view topic, std::string_view payload) {
    std::string prefix, level;
    int node = 0;
    if (!SplitNodeTopic(topic, prefix, node, level)) return;
    NodeStatus s;
    if (level == kStatusLevel && DecodeStatus(payload, s)) hosts[{prefix, node}] = s.host;
    if (level != kEventLevel) return;
    // With a single alternative in the variant, the std::get below cannot throw.
    std::variant<host::console::Event> message;
    host::console::DecodeError bad;
    if (!host::console::Decode(payload, message, bad)) return;
    const host::console::Event& event = std::get<host::console::Event>(message);
    if (event.event != pc::RunEvent::Kind::PageStarted) return;
    auto known = hosts.find({prefix, node});
    // Until a status has named the node's host, the topic prefix stands in for it.
    const std::string where = host::console::Visible(known != hosts.end() ? known->second : prefix);
    const std::string caller = host::console::Visible(event.caller);
    const std::string reason = host::console::Visible(event.reason.value_or(""));
    std::printf("\anode %d (%s): %s pages the sysop: %s\n", node, where.c_str(), caller.c_str(), reason.c_str());
    std::fflush(stdout);
    if (notify) Notify("Zelkoran: node " + std::to_string(node) + " on " + where + " pages", caller + ": " + reason);
  };
  // Told once the broker has the subscription: no page is missed after it.
  bool told = false;
  for (;;) {
    // The loop has no exit, so Ctrl-C ends the program. INT64_MAX sets no limit of its own and
    // leaves the wait to the client's deadline and Step's one-second cap.
    session.Step(INT64_MAX);
    if (!told && session.subscribed()) {
      told = true;
      std::printf("watching for pages on %s at %s (Ctrl-C to stop)\n", Pattern(session.url(), kEventLevel).c_str(),
                  HostAndPort(session.url()).c_str());
      std::fflush(stdout);
    }
  }
}

}  // namespace zk::console_tool
