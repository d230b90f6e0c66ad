// Support for the key loop's tests: a remote run (the caller on a serial
// port with an in-memory line), one pass with the PC's idle count fresh,
// the door record as DoorDone wrote it back, and a timeline of things that
// happen while a wait runs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/exit_chain.h"
#include "serial/port_record.h"
#include "session/records.h"
#include "support/memory_line.h"
#include "support/run_fixture.h"
#include "term/key_loop.h"

namespace zk::test {

inline RunOptions Remote(RunOptions o = {}) {
  o.remote = true;
  return o;
}

struct CallerRun : RunFixture {
  explicit CallerRun(RunOptions o = {}) : RunFixture(Remote(o)) {}
  // Bytes from the caller, moved into the receive ring.
  void Send(std::string_view bytes) {
    line().Send(bytes);
    for (int i = 0; i < 8; ++i) pc().Service();
  }
};

// One pass, with the PC's idle count fresh and no long sleep noted, so
// that the manual clock does not move during the pass.
inline uint8_t Pass(RunFixture& f) {
  f.pc().NoteActivity();
  f.term().QuietUntilTick = kNoQuietTick;
  return GetKey(f.run());
}

// The exit code of a pass that ends the run; -1 when it returned.
inline int EndCode(RunFixture& f) {
  try {
    Pass(f);
  } catch (const pc::ProgramHalt& h) {
    return h.code;
  }
  return -1;
}

// SXDOOR.1 as the end of the run wrote it.
inline DoorRecord WrittenBack(RunFixture& f) {
  DoorRecord d;
  const std::vector<uint8_t> bytes = f.bbs().ReadBytes("SXDOOR.1");
  EXPECT_EQ(bytes.size(), d.size());
  std::copy_n(bytes.begin(), std::min(bytes.size(), d.size()), d.data());
  return d;
}

// Things that happen at given times after the timeline is made (on the
// PC's clock), one after the other, while the test's wait runs: the PC
// sleeps until the next one is due. Registered with the PC while it lives.
class Timeline : public pc::HostPollable {
 public:
  explicit Timeline(pc::Pc& pc) : pc_(pc), start_(pc.clock().NowNs()) { pc_.AddPollable(this); }
  ~Timeline() override { pc_.RemovePollable(this); }
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  void At(int64_t afterNs, std::function<void()> action) { steps_.push_back({afterNs, std::move(action)}); }
  std::size_t done() const { return next_; }

  bool Pump() override {
    if (next_ >= steps_.size() || pc_.clock().NowNs() < start_ + steps_[next_].first) return false;
    steps_[next_++].second();
    return true;
  }
  int64_t NextDueNs() const override { return next_ < steps_.size() ? start_ + steps_[next_].first : INT64_MAX; }

 private:
  pc::Pc& pc_;
  int64_t start_;
  std::vector<std::pair<int64_t, std::function<void()>>> steps_;
  std::size_t next_ = 0;
};

inline constexpr int64_t kMs = 1'000'000;

}  // namespace zk::test
