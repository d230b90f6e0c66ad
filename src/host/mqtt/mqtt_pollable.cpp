#include "host/mqtt/mqtt_pollable.h"

#include <algorithm>

namespace zk::host::mqtt {

void MqttPollable::CollectPollFds(std::vector<pollfd>& fds) {
  polledFd_ = node_.fd();
  if (polledFd_ >= 0) fds.push_back(pollfd{polledFd_, node_.events(), 0});
}

void MqttPollable::Polled(const pollfd* fds, std::size_t count) {
  if (count == 1 && fds[0].fd == polledFd_) revents_ = fds[0].revents;
}

bool MqttPollable::Pump() {
  const short found = revents_;
  revents_ = 0;
  // The descriptor may have changed since the poll (a reconnection).
  if (found && polledFd_ == node_.fd()) {
    if (found & (POLLIN | POLLHUP | POLLERR)) node_.OnReadable();
    if ((found & POLLOUT) && node_.fd() >= 0) node_.OnWritable();
  }
  if (MqttClient::NowNs() >= node_.NextDeadlineNs()) node_.OnTimer();
  // The broker's traffic is not the caller's or the sysop's: it moves
  // nothing the PC waits for (an answer puts its key in itself).
  return false;
}

int64_t MqttPollable::NextDueNs() const {
  const int64_t due = node_.NextDeadlineNs();
  if (due == INT64_MAX) return INT64_MAX;
  return pc_.clock().NowNs() + std::max<int64_t>(0, due - MqttClient::NowNs());
}

}  // namespace zk::host::mqtt
