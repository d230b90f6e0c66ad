// The node's connection on the host loop, against a broker played by the
// test on loopback: the watch asks for POLLOUT only while something waits
// to go out, an idle connection leaves nothing due before the keep-alive,
// and a broker that goes away takes the watch with it and leaves the next
// attempt as the one thing due.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include "host/mqtt/mqtt_loop.h"

namespace zk::host::mqtt {
namespace {

constexpr int64_t kNsPerMs = 1'000'000;

class PlayedBroker {
 public:
  PlayedBroker() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // A small window, so that a burst of messages backs up in the door.
    const int small = 2048;
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    EXPECT_EQ(::listen(listener_, 1), 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~PlayedBroker() {
    HangUp();
    ::close(listener_);
  }
  int port() const { return port_; }
  // What the door has sent since the last look (accepting it first).
  std::string Take() {
    if (conn_ < 0) conn_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    std::string got;
    char buf[4096];
    for (ssize_t n; conn_ >= 0 && (n = ::read(conn_, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    return got;
  }
  void Send(const std::string& bytes) { ASSERT_EQ(::write(conn_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void HangUp() {
    if (conn_ >= 0) ::close(conn_);
    conn_ = -1;
  }

 private:
  int listener_ = -1, conn_ = -1, port_ = 0;
};

short WatchedEvents(pc::HostLoop& loop) {
  std::vector<pollfd> fds;
  return loop.AppendWatched(fds) == 1 ? fds[0].events : short(0);
}

// The loop's sleeps until done, for two seconds at most.
bool RunUntil(pc::HostLoop& loop, pc::Clock& clock, const std::function<bool()>& done) {
  const int64_t end = clock.NowNs() + 2000 * kNsPerMs;
  while (!done() && clock.NowNs() < end) loop.RunUntil(clock.NowNs() + 10 * kNsPerMs);
  return done();
}

TEST(MqttOnLoop, WritesOnlyWhileItHasSomethingToSendAndSleepsUntilTheKeepAlive) {
  PlayedBroker broker;
  MqttSettings settings;
  std::string error;
  ASSERT_TRUE(ParseMqttUrl("mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/zk-test", settings.access.url,
                           error))
      << error;
  settings.on = true;
  settings.prefix = "zk-test";
  std::unique_ptr<MqttNode> node = MqttNode::Create(settings, 1, {}, error);
  ASSERT_NE(node, nullptr) << error;
  pc::RealClock clock;
  pc::HostLoop loop(clock);
  MqttOnLoop onLoop(loop, clock, *node);

  std::string sent;
  ASSERT_TRUE(RunUntil(loop, clock, [&] { return !(sent += broker.Take()).empty(); }));
  EXPECT_EQ(sent[0], '\x10');  // CONNECT
  EXPECT_EQ(WatchedEvents(loop), POLLIN);
  broker.Send(std::string("\x20\x02\x00\x00", 4));  // CONNACK: accepted
  ASSERT_TRUE(RunUntil(loop, clock, [&] { return node->connected() && WatchedEvents(loop) == POLLIN; }));
  EXPECT_NE(broker.Take().find("zk-test/node/1/online"), std::string::npos);
  // Idle: nothing due before the keep-alive's ping.
  EXPECT_GE(loop.NextDueNs() - clock.NowNs(), (kKeepAliveSeconds - 1) * pc::kNsPerSecond);

  // Pages the broker does not read yet: POLLOUT while they wait to go out,
  // and only until they are all out.
  const int small = 4096;
  ::setsockopt(node->fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  for (int i = 0; i < 10; ++i)
    node->OnRunEvent({pc::RunEvent::Kind::PageStarted, "Oskar Brand", std::string(4000, 'a' + i), 30});
  EXPECT_EQ(WatchedEvents(loop), POLLIN | POLLOUT);
  std::size_t out = 0;
  ASSERT_TRUE(RunUntil(loop, clock, [&] { return (out += broker.Take().size()) > 0 && WatchedEvents(loop) == POLLIN; }));
  EXPECT_GT(out, 10u * 4000);  // far more than the two sockets hold

  // The broker goes: no watch, and the next attempt within the first pause.
  broker.HangUp();
  ASSERT_TRUE(RunUntil(loop, clock, [&] { return !node->connected(); }));
  std::vector<pollfd> fds;
  EXPECT_EQ(loop.AppendWatched(fds), 0u);
  EXPECT_LE(loop.NextDueNs() - clock.NowNs(), MqttClient::kFirstRetryNs);
}

}  // namespace
}  // namespace zk::host::mqtt
