/*
 * Checks that a RunEventScope reports its start event when built and its end when destroyed, also
 * when an exception unwinds it. Recorder, added as a sink, keeps the kinds in the order they
 * arrive.
 */
#include "platform/run_events.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace zk::pc {
namespace {

struct Recorder : RunEventSink {
  std::vector<RunEvent::Kind> kinds;
  void OnRunEvent(const RunEvent& e) override { kinds.push_back(e.kind); }
};

TEST(RunEventScope, EveryStartedEventHasItsEndHoweverTheScopeIsLeft) {
  using K = RunEvent::Kind;
  RunEvents events;
  Recorder rec;
  events.Add(&rec);
  { RunEventScope chat(events, {K::ChatStarted, "Oskar"}, K::ChatEnded); }
  {
    RunEventScope page(events, {K::PageStarted, "Oskar"}, K::PageUnanswered);
    // Takes the place of the PageUnanswered given to the constructor; the destructor then reports
    // PageAnswered alone.
    page.set_end(K::PageAnswered);
  }
  // A run's end unwinding out of a chat (the carrier lost inside it).
  EXPECT_THROW(
      {
        RunEventScope chat(events, {K::ChatStarted, "Oskar"}, K::ChatEnded);
        throw std::runtime_error("halt");
      },
      std::runtime_error);
  EXPECT_EQ(rec.kinds, (std::vector<K>{K::ChatStarted, K::ChatEnded, K::PageStarted, K::PageAnswered,
                                       K::ChatStarted, K::ChatEnded}));
}

}  // namespace
}  // namespace zk::pc
