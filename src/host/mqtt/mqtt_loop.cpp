/*
 * Ties an MqttNode to a HostLoop through one descriptor watch, one timer and one before-sleep
 * callback. Readiness goes to Ready and an expired deadline to Due, and both end in Sync, which
 * reads the node's descriptor, events and deadline afresh. The node calls Sync too, through
 * set_changed, so the destructor clears that callback before it removes the registrations.
 */
#include "host/mqtt/mqtt_loop.h"

#include <poll.h>

#include <algorithm>

namespace zk::host::mqtt {

MqttOnLoop::MqttOnLoop(pc::HostLoop& loop, pc::Clock& clock, MqttNode& node)
    : loop_(loop), clock_(clock), node_(node) {
  timer_ = loop_.Timer(pc::HostLoop::kNever, [this] { Due(); });
  beforeSleep_ = loop_.OnBeforeSleep([this] { BeforeSleep(); });
  node_.set_changed([this] { Sync(); });
  Sync();
}

MqttOnLoop::~MqttOnLoop() {
  node_.set_changed(nullptr);
  loop_.RemoveBeforeSleep(beforeSleep_);
  if (watch_ >= 0) loop_.Unwatch(watch_);
  loop_.CancelTimer(timer_);
}

void MqttOnLoop::Sync() {
  const int fd = node_.fd();
  if (fd != watchedFd_ && watch_ >= 0) {
    loop_.Unwatch(watch_);
    watch_ = -1;
  }
  watchedFd_ = fd;
  if (fd >= 0) {
    if (watch_ < 0) watch_ = loop_.Watch(fd, node_.events(), [this](short revents) { Ready(revents); });
    else loop_.SetEvents(watch_, node_.events());
  }
  // The node's deadline is on the monotonic clock; the loop's on the PC's.
  const int64_t due = node_.NextDeadlineNs();
  loop_.SetTimer(timer_, due == INT64_MAX ? pc::HostLoop::kNever
                                          : clock_.NowNs() + std::max<int64_t>(0, due - MqttClient::NowNs()));
}

void MqttOnLoop::Ready(short revents) {
  if (revents & (POLLIN | POLLHUP | POLLERR)) node_.OnReadable();
  // OnReadable may have closed or replaced the descriptor; the POLLOUT found belongs to the old
  // one.
  if ((revents & POLLOUT) && node_.fd() == watchedFd_) node_.OnWritable();
  Sync();
}

void MqttOnLoop::Due() {
  node_.OnTimer();
  Sync();
}

void MqttOnLoop::BeforeSleep() { node_.BeforeWait(); }

}  // namespace zk::host::mqtt
