/*
 * Runs callbacks for ready descriptors and due times, from tables whose slot numbers serve as ids.
 * Changes to the watches only mark the poll list stale; Pass, AppendWatched and RunUntil's real
 * wait rebuild it before use. Pass polls without waiting and then runs timers, while RunUntil
 * sleeps up to the next waking deadline and dispatches descriptors alone, leaving due timers to a
 * later RunTimers call. Callbacks run from copies, since they may change the tables.
 */
#include "platform/host_loop.h"

#include <time.h>

#include <algorithm>

namespace zk::pc {

// ---- Registration ------------------------------------------------------------

int HostLoop::Watch(int fd, short events, WatchCallback callback) {
  // The first free slot is reused and live ones keep their index, so an id stays valid until
  // Unwatch; after that a new watch may get the same number.
  std::size_t i = 0;
  while (i < watches_.size() && watches_[i].live) ++i;
  if (i == watches_.size()) watches_.emplace_back();
  watches_[i] = {fd, events, true, std::move(callback)};
  listDirty_ = true;
  return static_cast<int>(i);
}

void HostLoop::SetEvents(int id, short events) {
  if (id < 0 || static_cast<std::size_t>(id) >= watches_.size()) return;
  WatchEntry& w = watches_[static_cast<std::size_t>(id)];
  if (!w.live || w.events == events) return;
  w.events = events;
  listDirty_ = true;
}

void HostLoop::Unwatch(int id) {
  if (id < 0 || static_cast<std::size_t>(id) >= watches_.size()) return;
  WatchEntry& w = watches_[static_cast<std::size_t>(id)];
  // Emptied, not erased: erasing would shift the later entries and so change their ids.
  w.live = false;
  w.events = 0;
  w.fd = -1;
  w.callback = nullptr;
  listDirty_ = true;
}

int HostLoop::AddTimer(int64_t deadlineNs, TimerCallback callback, bool wakes) {
  std::size_t i = 0;
  while (i < timers_.size() && timers_[i].live) ++i;
  if (i == timers_.size()) timers_.emplace_back();
  timers_[i] = {deadlineNs, true, std::move(callback), wakes};
  return static_cast<int>(i);
}

int HostLoop::Timer(int64_t deadlineNs, TimerCallback callback) { return AddTimer(deadlineNs, std::move(callback), true); }

int HostLoop::PassTimer(int64_t deadlineNs, TimerCallback callback) {
  return AddTimer(deadlineNs, std::move(callback), false);
}

void HostLoop::SetTimer(int id, int64_t deadlineNs) {
  if (id < 0 || static_cast<std::size_t>(id) >= timers_.size()) return;
  if (timers_[static_cast<std::size_t>(id)].live) timers_[static_cast<std::size_t>(id)].deadline = deadlineNs;
}

int64_t HostLoop::TimerDeadline(int id) const {
  if (id < 0 || static_cast<std::size_t>(id) >= timers_.size()) return kNever;
  const TimerEntry& t = timers_[static_cast<std::size_t>(id)];
  return t.live ? t.deadline : kNever;
}

void HostLoop::CancelTimer(int id) {
  if (id < 0 || static_cast<std::size_t>(id) >= timers_.size()) return;
  TimerEntry& t = timers_[static_cast<std::size_t>(id)];
  t.live = false;
  t.deadline = kNever;
  t.callback = nullptr;
}

int HostLoop::OnBeforeSleep(TimerCallback callback) {
  std::size_t i = 0;
  while (i < beforeSleep_.size() && beforeSleep_[i]) ++i;
  if (i == beforeSleep_.size()) beforeSleep_.emplace_back();
  beforeSleep_[i] = std::move(callback);
  return static_cast<int>(i);
}

void HostLoop::RemoveBeforeSleep(int id) {
  if (id >= 0 && static_cast<std::size_t>(id) < beforeSleep_.size()) beforeSleep_[static_cast<std::size_t>(id)] = nullptr;
}

// ---- Passes --------------------------------------------------------------------

void HostLoop::BuildPollList() {
  if (!listDirty_) return;
  fds_.clear();
  watchOf_.clear();
  for (std::size_t i = 0; i < watches_.size(); ++i) {
    const WatchEntry& w = watches_[i];
    if (!w.live || w.events == 0 || w.fd < 0) continue;
    fds_.push_back({w.fd, w.events, 0});
    watchOf_.push_back(static_cast<int>(i));
  }
  watchedCount_ = fds_.size();
  listDirty_ = false;
}

bool HostLoop::DispatchReady(std::size_t count) {
  bool ran = false;
  // Callbacks that add or drop watches leave fds_ and watchOf_ paired as they are until the next
  // BuildPollList.
  for (std::size_t k = 0; k < count && k < watchOf_.size(); ++k) {
    const short revents = fds_[k].revents;
    if (revents == 0) continue;
    fds_[k].revents = 0;
    const std::size_t i = static_cast<std::size_t>(watchOf_[k]);
    // A callback may unwatch itself or others: look again each time.
    if (i < watches_.size() && watches_[i].live && watches_[i].callback) {
      // A copy: the callback may add watches, which moves the entries.
      WatchCallback cb = watches_[i].callback;
      cb(revents);
      ran = true;
    }
  }
  return ran;
}

bool HostLoop::RunTimers(int64_t nowNs) {
  bool ran = false;
  // By index, with the size read anew: a timer that a callback adds already due runs in this pass
  // if its slot lies ahead, else in the next.
  for (std::size_t i = 0; i < timers_.size(); ++i) {
    TimerEntry& t = timers_[i];
    if (!t.live || t.deadline > nowNs) continue;
    t.deadline = kNever;  // one-shot; the callback may set it again
    if (t.callback) {
      TimerCallback cb = t.callback;  // a copy: the callback may add timers
      // Read before cb(), which may add timers and leave t dangling.
      ran |= t.wakes;                 // a pass timer's run is no news for the program
      cb();
    }
  }
  return ran;
}

bool HostLoop::Pass(int64_t nowNs) {
  bool moved = false;
  BuildPollList();
  // With the last poll at 5,000,000 ns, a real-clock pass at 5,400,000 skips the poll and one at
  // 6,000,000 makes it; the timers run either way.
  if (watchedCount_ > 0 && (clock_.IsManual() || nowNs - lastPollNs_ >= kQuickPollIntervalNs)) {
    lastPollNs_ = nowNs;
    const int ready = ::poll(fds_.data(), watchedCount_, 0);
    if (ready > 0) moved |= DispatchReady(watchedCount_);
  }
  // RunTimers stands first: after the ||, it would be skipped whenever a descriptor's callback had
  // run.
  return RunTimers(nowNs) || moved;
}

std::size_t HostLoop::AppendWatched(std::vector<pollfd>& fds) {
  BuildPollList();
  // In fds_ order, which DispatchWatched matches by position: hand it a pointer to the first entry
  // appended here, not to the start of a longer array.
  fds.insert(fds.end(), fds_.begin(), fds_.begin() + static_cast<std::ptrdiff_t>(watchedCount_));
  return watchedCount_;
}

bool HostLoop::DispatchWatched(const pollfd* fds, std::size_t count) {
  // A descriptor that is still ready is not lost: poll reports it again.
  if (listDirty_) return false;  // the list changed meanwhile: the next pass looks again
  count = std::min(count, watchedCount_);
  for (std::size_t k = 0; k < count; ++k) fds_[k].revents = fds_[k].fd == fds[k].fd ? fds[k].revents : 0;
  return DispatchReady(count);
}

int64_t HostLoop::NextDueNs() const {
  int64_t due = kNever;
  // Pass timers are left out, so a sleep may run past their deadlines; with no waking timer set
  // the result is kNever.
  for (const TimerEntry& t : timers_)
    if (t.live && t.wakes) due = std::min(due, t.deadline);
  return due;
}

void HostLoop::BeforeSleep() {
  for (std::size_t i = 0; i < beforeSleep_.size(); ++i)
    if (beforeSleep_[i]) {
      TimerCallback cb = beforeSleep_[i];  // a copy: the callback may remove itself
      cb();
    }
}

bool HostLoop::RunUntil(int64_t deadlineNs) {
  deadlineNs = std::min(deadlineNs, NextDueNs());
  ++sleeps_;
  if (clock_.IsManual()) {
    // Nothing real to wait for: time jumps to the next thing due.
    clock_.AdvanceTo(std::max(deadlineNs, clock_.NowNs()));
    return false;
  }
  BuildPollList();
  const int64_t waitNs = deadlineNs - clock_.NowNs();
  int ready = 0;
  if (waitNs > 0) {
    // tv_nsec must stay below one second: 2,500,000,000 ns becomes 2 s and 500,000,000 ns.
    timespec ts{static_cast<time_t>(waitNs / kNsPerSecond), static_cast<long>(waitNs % kNsPerSecond)};
    ready = ppoll(fds_.data(), watchedCount_, &ts, nullptr);
    if (ready > 0) DispatchReady(watchedCount_);
  }
  // False for a timeout and also for a ppoll cut short by a signal, which returns -1.
  return ready > 0;
}

}  // namespace zk::pc
