// The page hook: ZELKORAN_PAGE_HOOK names a program (its words split on
// blanks, run without a shell) started when a page begins, so that a page
// reaches a sysop who is away (a desktop notification, a push message).
// It learns of the page only through its environment (ZELKORAN_NODE,
// ZELKORAN_USER, ZELKORAN_REASON, ZELKORAN_PAGE_SECONDS), never through its
// command line.
//
// The hook runs in a box: standard input, output and error are /dev/null
// (output and error the file ZELKORAN_PAGE_HOOK_LOG names, when it is set),
// it holds no other descriptor of the door's (the caller's line above all),
// and it runs in a process group of its own. A small watchdog process
// starts it and ends that whole group kMaxRunNs after the start, whether
// the run goes on or has ended; the watchdog holds only its report pipe to
// the door. The door never waits for either: the watchdog's report (the
// hook could not be run, ended with a status or a signal, or was stopped)
// is one of the door's messages while the run goes on.
//
// On the PC's host loop each report pipe is a watch, read when the report
// or the watchdog's end arrives; a watchdog that has reported and is not
// yet gone is looked for again by a timer every kReapIntervalNs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/host_loop.h"
#include "platform/run_events.h"

namespace zk::host {

class PageHook : public pc::RunEventSink {
 public:
  static constexpr int64_t kMaxRunNs = 30'000'000'000;
  static constexpr int64_t kReapIntervalNs = 100'000'000;
  static constexpr const char* kHookLogVariable = "ZELKORAN_PAGE_HOOK_LOG";

  // command: the variable's value; empty leaves the hook off. log: the
  // value of kHookLogVariable. say: where the door's messages about the
  // hook go (the run's reports).
  PageHook(pc::HostLoop& loop, pc::Clock& clock, std::function<void(const std::string&)> say, int node,
           std::string command, std::string log);
  ~PageHook() override;
  PageHook(const PageHook&) = delete;
  PageHook& operator=(const PageHook&) = delete;

  void OnRunEvent(const pc::RunEvent& event) override;

  bool running() const { return !children_.empty(); }

  // The command's words: split on blanks and tabs, nothing else interpreted.
  static std::vector<std::string> SplitWords(const std::string& command);

 private:
  struct Child {
    pid_t watchdog;
    int reportPipe;  // the watchdog's report; -1 once read
    int watch;       // the pipe's watch on the host loop
  };
  void Start(const pc::RunEvent& event);
  void Check();
  void Say(const std::string& text);

  pc::HostLoop& loop_;
  pc::Clock& clock_;
  std::function<void(const std::string&)> say_;
  int reapTimer_ = -1;
  int node_;
  std::vector<std::string> words_;
  std::string log_;
  std::vector<Child> children_;
};

}  // namespace zk::host
