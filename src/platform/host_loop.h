// The host's one event loop: the descriptors the host parts wait on and the
// times they have work at. The PC
// runs it: a quick pass (one zero-timeout poll of the watched descriptors,
// only the ready ones dispatched, the due timers run) at the cadence of its
// platform calls, and a sleep until a deadline when the program's checks
// find nothing new.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/clock.h"

namespace zk::pc {

class HostLoop {
 public:
  // What a ready descriptor runs: its poll events (revents).
  using WatchCallback = std::function<void(short revents)>;
  using TimerCallback = std::function<void()>;
  static constexpr int64_t kNever = INT64_MAX;
  // A quick pass polls the watched descriptors at most this often on the
  // real clock (the PC passes far more often while it is busy; a sleep
  // always polls); on a manual clock every pass polls.
  static constexpr int64_t kQuickPollIntervalNs = 1'000'000;

  explicit HostLoop(Clock& clock) : clock_(clock) {}
  HostLoop(const HostLoop&) = delete;
  HostLoop& operator=(const HostLoop&) = delete;

  // Watches fd for events (POLLIN, POLLOUT); the callback runs when a poll
  // finds it ready (also for POLLHUP and POLLERR). Events 0: registered but
  // not polled for now. Returns the watch's id.
  int Watch(int fd, short events, WatchCallback callback);
  void SetEvents(int id, short events);
  void Unwatch(int id);
  // A callback at a time on the clock's nanosecond axis (kNever: off). The
  // timer is one-shot: it is off once it ran, until set again.
  int Timer(int64_t deadlineNs, TimerCallback callback);
  // A timer that never ends a sleep: it runs on the first pass at or after
  // its deadline, for work that only matters while the PC is busy between
  // sleeps (a display kept up to date; the moment before a sleep does the
  // rest). Its run is no news for the program: a pass that only ran pass
  // timers counts as one where nothing moved. Set, read and cancelled as
  // the others.
  int PassTimer(int64_t deadlineNs, TimerCallback callback);
  void SetTimer(int id, int64_t deadlineNs);
  int64_t TimerDeadline(int id) const;
  void CancelTimer(int id);

  // A callback for the moment before each sleep (a display brought up to
  // date), in the order they were added.
  int OnBeforeSleep(TimerCallback callback);
  void RemoveBeforeSleep(int id);

  // A quick pass at nowNs: a zero-timeout poll of the watched descriptors,
  // their callbacks for those found ready, the timers due. True when
  // anything ran (pass timers alone are no news).
  bool Pass(int64_t nowNs);
  // The moment before a sleep: the OnBeforeSleep callbacks.
  void BeforeSleep();
  // Sleeps until deadlineNs or a watched descriptor becomes ready, then
  // dispatches as Pass does (a manual clock jumps to the deadline instead).
  // True when a descriptor ended the sleep.
  bool RunUntil(int64_t deadlineNs);
  // For a wait outside the PC's sleep (a line waiting for its caller): the
  // watched descriptors appended to fds (their count returned), and after
  // that wait's poll the callbacks of those it found ready.
  std::size_t AppendWatched(std::vector<pollfd>& fds);
  bool DispatchWatched(const pollfd* fds, std::size_t count);
  // Runs the timers due at nowNs (for a wait outside the PC's sleep). True
  // when any ran.
  bool RunDueTimers(int64_t nowNs) { return RunTimers(nowNs); }
  // The earliest deadline that ends a sleep (the waking timers').
  int64_t NextDueNs() const;
  uint64_t sleeps() const { return sleeps_; }
  Clock& clock() const { return clock_; }

 private:
  struct WatchEntry {
    int fd = -1;
    short events = 0;
    bool live = false;
    WatchCallback callback;
  };
  struct TimerEntry {
    int64_t deadline = kNever;
    bool live = false;
    TimerCallback callback;
    bool wakes = true;  // its deadline ends a sleep
  };
  int AddTimer(int64_t deadlineNs, TimerCallback callback, bool wakes);
  void BuildPollList();
  bool DispatchReady(std::size_t count);
  bool RunTimers(int64_t nowNs);

  Clock& clock_;
  std::vector<WatchEntry> watches_;
  std::vector<TimerEntry> timers_;
  std::vector<TimerCallback> beforeSleep_;  // empty entries: removed
  // The poll list, kept between passes and sleeps: the watched descriptors
  // with events (watchOf_ names each one's watch).
  std::vector<pollfd> fds_;
  std::vector<int> watchOf_;
  bool listDirty_ = true;
  std::size_t watchedCount_ = 0;
  int64_t lastPollNs_ = INT64_MIN / 2;
  uint64_t sleeps_ = 0;
};

}  // namespace zk::pc
