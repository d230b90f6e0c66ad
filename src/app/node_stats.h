// What every node of the BBS is doing, from the node status files NODE.<n>
// in the work directory: one coloured line per node that has a status.
#pragma once

#include "app/run.h"

namespace zk {

// Nodes 1 to NodeCount of PagerConfig. A missing node file is skipped; one
// that cannot be opened or read whole ends the run with a run-time error.
void ShowNodeStats(Run& r);

}  // namespace zk
