// A remote door run for the pager's own Parts: the pager's copies of the
// records taken from the sample BBS, capture on (so that a test reads back
// everything sent to the caller, as sent), and the sample BBS's directory as
// the current one, where the song, help, greeting and farewell files live.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "platform/host_hooks.h"
#include "platform/pc.h"
#include "support/run_fixture.h"

namespace zk::test {

// Runs an action once, the first time the machine is served after the
// condition holds: keys typed at the moment the program reaches a step.
class Trigger {
 public:
  // Looks at the condition on every pass of loop (a pass timer always due).
  Trigger(pc::HostLoop& loop, std::function<bool()> when, std::function<void()> then)
      : loop_(loop), when_(std::move(when)), then_(std::move(then)), timer_(loop_.PassTimer(0, [this] { Look(); })) {}
  ~Trigger() { loop_.CancelTimer(timer_); }
  Trigger(const Trigger&) = delete;
  Trigger& operator=(const Trigger&) = delete;
  bool done() const { return done_; }

 private:
  void Look() {
    if (when_()) {
      done_ = true;
      then_();
    } else {
      loop_.SetTimer(timer_, 0);
    }
  }

  pc::HostLoop& loop_;
  std::function<bool()> when_;
  std::function<void()> then_;
  bool done_ = false;
  int timer_;
};

inline RunOptions PagerOptions(RunOptions o) {
  o.remote = true;
  o.outRing = 16000;
  return o;
}

class PagerFixture : public RunFixture {
 public:
  explicit PagerFixture(RunOptions o = {}) : RunFixture(PagerOptions(o)), home_(std::filesystem::current_path()) {
    run().pager.PagerConfig = bbs().config;
    run().pager.PagerInfo = bbs().door;
    run().pager.PagerInfo.SetSysopAvailable(1);
    StartCapture();
    std::filesystem::current_path(bbs().dir());
  }
  ~PagerFixture() {
    triggers_.clear();
    std::filesystem::current_path(home_);
  }

  Trigger& When(std::function<bool()> when, std::function<void()> then) {
    triggers_.emplace_back(pc().loop(), std::move(when), std::move(then));
    return triggers_.back();
  }

  // Keys typed at the PC; extended keys as 0 and the scan code.
  void Local(const std::string& keys) {
    for (char c : keys) pc().PushKey(pc::KeyWord(0, static_cast<uint8_t>(c)));
  }
  void LocalScan(uint8_t scan) { pc().PushKey(pc::ExtendedKey(scan)); }
  // Bytes the caller sends.
  void Caller(const std::string& bytes) { line().Send(bytes); }
  // A file in the current directory.
  void Put(const std::string& name, const std::string& text) {
    bbs().WriteBytes(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // Everything sent to the caller so far.
  std::string Sent() { return Captured(); }

 private:
  std::filesystem::path home_;
  std::list<Trigger> triggers_;
};

}  // namespace zk::test
