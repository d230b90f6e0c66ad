#include "host/mqtt/mqtt_loop.h"

#include <poll.h>

#include <algorithm>

namespace zk::host::mqtt {

MqttOnLoop::MqttOnLoop(pc::Pc& pc, MqttNode& node) : pc_(pc), node_(node) {
  timer_ = pc_.loop().Timer(pc::HostLoop::kNever, [this] { Due(); });
  pc_.loop().AddPollable(this);
  node_.set_changed([this] { Sync(); });
  Sync();
}

MqttOnLoop::~MqttOnLoop() {
  node_.set_changed(nullptr);
  pc_.loop().RemovePollable(this);
  if (watch_ >= 0) pc_.loop().Unwatch(watch_);
  pc_.loop().CancelTimer(timer_);
}

void MqttOnLoop::Sync() {
  const int fd = node_.fd();
  if (fd != watchedFd_ && watch_ >= 0) {
    pc_.loop().Unwatch(watch_);
    watch_ = -1;
  }
  watchedFd_ = fd;
  if (fd >= 0) {
    if (watch_ < 0) watch_ = pc_.loop().Watch(fd, node_.events(), [this](short revents) { Ready(revents); });
    else pc_.loop().SetEvents(watch_, node_.events());
  }
  // The node's deadline is on the monotonic clock; the loop's on the PC's.
  const int64_t due = node_.NextDeadlineNs();
  pc_.loop().SetTimer(timer_, due == INT64_MAX ? pc::HostLoop::kNever
                                               : pc_.clock().NowNs() + std::max<int64_t>(0, due - MqttClient::NowNs()));
}

void MqttOnLoop::Ready(short revents) {
  if (revents & (POLLIN | POLLHUP | POLLERR)) node_.OnReadable();
  if ((revents & POLLOUT) && node_.fd() == watchedFd_) node_.OnWritable();
  Sync();
}

void MqttOnLoop::Due() {
  node_.OnTimer();
  Sync();
}

void MqttOnLoop::BeforeSleep() { node_.BeforeWait(); }

void MqttOnLoop::Waiting::CollectPollFds(std::vector<pollfd>& fds) {
  const std::size_t before = fds.size();
  if (also) also->CollectPollFds(fds);
  alsoCount = fds.size() - before;
  if (owner.node_.fd() >= 0) fds.push_back(pollfd{owner.node_.fd(), owner.node_.events(), 0});
}

void MqttOnLoop::Waiting::Polled(const pollfd* fds, std::size_t count) {
  if (also) also->Polled(fds, std::min(count, alsoCount));
}

bool MqttOnLoop::Waiting::Pump() {
  const bool moved = also && also->Pump();
  // What the wait's poll found is not handed on: a look of our own.
  pollfd p{owner.node_.fd(), owner.node_.events(), 0};
  if (p.fd >= 0 && ::poll(&p, 1, 0) > 0) owner.Ready(p.revents);
  if (MqttClient::NowNs() >= owner.node_.NextDeadlineNs()) owner.Due();
  return moved;
}

int64_t MqttOnLoop::Waiting::NextDueNs() const {
  const int64_t mine = owner.node_.NextDeadlineNs();
  const int64_t due = mine == INT64_MAX ? INT64_MAX
                                        : owner.pc_.clock().NowNs() + std::max<int64_t>(0, mine - MqttClient::NowNs());
  return std::min(due, also ? also->NextDueNs() : INT64_MAX);
}

void MqttOnLoop::Waiting::BeforeSleep() {
  if (also) also->BeforeSleep();
  owner.node_.BeforeWait();
}

}  // namespace zk::host::mqtt
