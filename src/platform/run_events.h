// What the run is doing, told to whoever listens from outside the PC (the
// sysop's consoles, the page hook): a page begins, is answered or not, a
// chat ends, the run ends. The pager raises these; the host parts that
// listen are installed at start-up.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zk::pc {

struct RunEvent {
  enum class Kind { PageStarted, PageAnswered, PageUnanswered, ChatStarted, ChatEnded, MenuOpened, MenuClosed, RunEnded };
  Kind kind = Kind::RunEnded;
  std::string caller{};
  std::string reason{};  // PageStarted: the caller's reason
  int pageSeconds = 0;  // PageStarted: how long the alert may last
  int exitCode = 0;     // RunEnded
  int waitedSeconds = 0;  // PageAnswered, PageUnanswered: how long the alert ran
};

class RunEventSink {
 public:
  virtual ~RunEventSink() = default;
  virtual void OnRunEvent(const RunEvent& event) = 0;
};

}  // namespace zk::pc

namespace zk::pc {

// The listeners of one run, in the order they were added.
class RunEvents {
 public:
  void Add(RunEventSink* sink) { sinks_.push_back(sink); }
  void Remove(RunEventSink* sink) { std::erase(sinks_, sink); }
  void Raise(const RunEvent& event) const {
    for (RunEventSink* s : sinks_) s->OnRunEvent(event);
  }

 private:
  std::vector<RunEventSink*> sinks_;
};

}  // namespace zk::pc

namespace zk::pc {

// A started event and its end, raised however the scope is left: the end
// comes when the scope closes normally and when a run's end unwinds
// through it, so that no listener is left with a page, chat or menu that
// never ended. The end's kind may be settled inside (a page answered).
class RunEventScope {
 public:
  RunEventScope(const RunEvents& events, RunEvent start, RunEvent::Kind end)
      : events_(events), end_{end, start.caller} {
    events_.Raise(start);
  }
  ~RunEventScope() {
    try {
      events_.Raise(end_);
    } catch (...) {  // a listener's fault never ends the run from here
    }
  }
  RunEventScope(const RunEventScope&) = delete;
  RunEventScope& operator=(const RunEventScope&) = delete;

  void set_end(RunEvent::Kind kind) { end_.kind = kind; }
  // The end event, for what only the end knows (how long a page waited).
  RunEvent& end() { return end_; }

 private:
  const RunEvents& events_;
  RunEvent end_;
};

}  // namespace zk::pc
