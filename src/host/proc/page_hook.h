// The page hook: ZELKORAN_PAGE_HOOK names a program (its words split on
// blanks, run without a shell) started when a page begins, so that a page
// reaches a sysop who is away (a desktop notification, a push message).
// It learns of the page only through its environment (ZELKORAN_NODE,
// ZELKORAN_USER, ZELKORAN_REASON, ZELKORAN_PAGE_SECONDS), never through its
// command line. The door never waits for it: it is reaped when it ends and
// killed when it runs past kMaxRunNs; a failure is one line on standard error.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "platform/run_events.h"

namespace zk::host {

class PageHook : public pc::HostPollable, public pc::RunEventSink {
 public:
  static constexpr int64_t kMaxRunNs = 30'000'000'000;
  static constexpr int64_t kReapIntervalNs = 100'000'000;

  // command: the variable's value; empty leaves the hook off.
  PageHook(pc::Pc& pc, int node, std::string command);
  ~PageHook() override;
  PageHook(const PageHook&) = delete;
  PageHook& operator=(const PageHook&) = delete;

  void OnRunEvent(const pc::RunEvent& event) override;
  bool Pump() override;
  int64_t NextDueNs() const override;
  void CollectPollFds(std::vector<pollfd>& fds) override;

  bool running() const { return !children_.empty(); }

  // The command's words: split on blanks and tabs, nothing else interpreted.
  static std::vector<std::string> SplitWords(const std::string& command);

 private:
  struct Child {
    pid_t pid;
    int errorPipe;  // the child's exec error, if any; closed by a successful exec
    int64_t startedNs;
    bool killed = false;
  };
  void Start(const pc::RunEvent& event);
  void Check(int64_t nowNs);

  pc::Pc& pc_;
  int node_;
  std::vector<std::string> words_;
  std::vector<Child> children_;
  int64_t lastCheckNs_ = 0;
};

}  // namespace zk::host
