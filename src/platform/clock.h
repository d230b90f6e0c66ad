// The PC's timer: a BIOS tick count at 1193180/65536 ticks a second, counted
// from local midnight and set back to 0 after one day of ticks.
#pragma once

#include <cstdint>

namespace zk::pc {

inline constexpr int64_t kTicksPerDay = 1573040;  // 0x1800B0
inline constexpr int64_t kPitHz = 1193180;         // timer input clock
inline constexpr int64_t kPitDivisor = 65536;      // one tick per 65536 input clocks
inline constexpr int64_t kNsPerSecond = 1000000000;

// The ticks from reading `earlier` of the BIOS count to reading `later`,
// across midnight: 0 to kTicksPerDay - 1.
inline constexpr int64_t TicksBetween(int64_t earlier, int64_t later) {
  return ((later - earlier) % kTicksPerDay + kTicksPerDay) % kTicksPerDay;
}

// The first nanosecond at which whole tick n has begun (n counted from an
// arbitrary origin): the exact boundary rounded up, so that
// NsToTick(TickToNs(n)) == n.
inline constexpr int64_t TickToNs(int64_t n) {
  const __int128 scaled = static_cast<__int128>(n) * kPitDivisor * kNsPerSecond;
  return static_cast<int64_t>(scaled >= 0 ? (scaled + kPitHz - 1) / kPitHz : scaled / kPitHz);
}
// Whole ticks that have begun by time ns.
inline constexpr int64_t NsToTick(int64_t ns) {
  return static_cast<int64_t>((static_cast<__int128>(ns) * kPitHz) / (kPitDivisor * kNsPerSecond));
}

// A source of time for the PC model. Time runs on one monotonic nanosecond
// axis; the tick count is derived from it and wraps at midnight.
class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time in nanoseconds since the clock was made.
  virtual int64_t NowNs() = 0;
  // Ticks since the clock was made (never wraps); the BIOS count derives from it.
  int64_t TicksSinceStart() { return NsToTick(NowNs() + originNs_) - NsToTick(originNs_); }
  // The BIOS tick count: ticks since midnight, 0 .. kTicksPerDay-1.
  uint32_t BiosTicks() {
    return static_cast<uint32_t>((startTick_ + TicksSinceStart()) % kTicksPerDay);
  }
  // Nanoseconds (on the NowNs axis) at which the tick after the current one begins.
  int64_t NextTickNs() { return TickAheadNs(1); }
  // Nanoseconds at which the tick n ticks after the current one begins.
  int64_t TickAheadNs(int64_t n) {
    int64_t t = NsToTick(NowNs() + originNs_) + n;
    return TickToNs(t) - originNs_;
  }
  // Manual clocks advance instead of sleeping.
  virtual bool IsManual() const { return false; }
  // Moves a manual clock forward to time ns (no effect on a real clock).
  virtual void AdvanceTo(int64_t /*ns*/) {}

 protected:
  // Tick count at the moment the clock was made, and the phase of that moment
  // within its tick, so that tick boundaries fall where the BIOS would put them.
  int64_t startTick_ = 0;
  int64_t originNs_ = 0;
};

// The real clock: the monotonic clock, anchored once to the local wall-clock
// time of day at start, so that a later step of the wall clock does not jump it.
class RealClock : public Clock {
 public:
  RealClock();
  int64_t NowNs() override;

 private:
  int64_t monoStart_;
};

// A clock for tests: starts at a given BIOS count, exactly at a tick boundary,
// and moves only when told to (or when the PC would sleep).
class ManualClock : public Clock {
 public:
  explicit ManualClock(uint32_t startTicks = 0) {
    startTick_ = startTicks % kTicksPerDay;
    originNs_ = 0;
  }
  int64_t NowNs() override { return ns_; }
  bool IsManual() const override { return true; }
  void AdvanceTo(int64_t ns) override {
    if (ns > ns_) ns_ = ns;
  }
  // Moves to the start of the tick n ticks after the current one (n <= 0:
  // stays; time never runs back).
  void AdvanceTicks(int64_t n) {
    if (n > 0) ns_ = TickToNs(NsToTick(ns_) + n);
  }
  void AdvanceNs(int64_t d) { ns_ += d; }
  // Moves forward to the start of the next tick at which the BIOS count is
  // `count`; stays when the count already shows it.
  void AdvanceToCount(uint32_t count) {
    AdvanceTicks(TicksBetween(BiosTicks(), count));
  }

 private:
  int64_t ns_ = 0;
};

}  // namespace zk::pc
