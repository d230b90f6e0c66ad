/*
 * Builds a whole Run on the terminal fixture's PC and makes it the holder of the terminal states.
 */
#include "support/run_fixture.h"

namespace zk::test {

namespace {

struct RunOwner : TermFixture::Owner {
  explicit RunOwner(pc::Pc& pc) : run(pc) {}
  TermContext& context() override { return run; }
  SerialState& serial() override { return run.serial; }
  Run run;
};

std::unique_ptr<TermFixture::Owner> ComposeRun(pc::Pc& pc) { return std::make_unique<RunOwner>(pc); }

}  // namespace

RunFixture::RunFixture(RunOptions o) : TermFixture(std::move(o), &ComposeRun, bbs_.dir().string()) {}

// The downcast relies on the constructor passing ComposeRun, which makes a RunOwner.
Run& RunFixture::run() { return static_cast<RunOwner&>(owner()).run; }

}  // namespace zk::test
