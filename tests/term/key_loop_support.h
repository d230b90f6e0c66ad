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
class Timeline {
 public:
  explicit Timeline(pc::Pc& pc)
      : loop_(pc.loop()), start_(pc.clock().NowNs()), timer_(loop_.Timer(pc::HostLoop::kNever, [this] { Step(); })) {}
  ~Timeline() { loop_.CancelTimer(timer_); }
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  void At(int64_t afterNs, std::function<void()> action) {
    steps_.push_back({afterNs, std::move(action)});
    Arm();
  }
  std::size_t done() const { return next_; }

 private:
  // One step a pass, each at its time.
  void Step() {
    steps_[next_++].second();
    Arm();
  }
  void Arm() { loop_.SetTimer(timer_, next_ < steps_.size() ? start_ + steps_[next_].first : pc::HostLoop::kNever); }

  pc::HostLoop& loop_;
  int64_t start_;
  int timer_;
  std::vector<std::pair<int64_t, std::function<void()>>> steps_;
  std::size_t next_ = 0;
};

inline constexpr int64_t kMs = 1'000'000;

}  // namespace zk::test
