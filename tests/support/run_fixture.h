// A door run as start-up leaves it, without the record files: the terminal
// fixture's PC, records and terminal state, held by a whole Run (the pager's
// state too), on a sample BBS in a temporary directory that also holds the
// capture file.
#pragma once

#include "app/run.h"
#include "support/bbs_fixture.h"
#include "support/term_fixture.h"

namespace zk::test {

// Made before the run, so that the run's records name its directory.
struct BbsDirectory {
  TempBbs bbs_;
};

class RunFixture : private BbsDirectory, public TermFixture {
 public:
  explicit RunFixture(RunOptions o = {});

  Run& run();
  TempBbs& bbs() { return bbs_; }

 protected:
  std::string CaptureDir() override { return bbs_.dir().string(); }
};

}  // namespace zk::test
