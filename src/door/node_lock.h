// One run per node: the run takes its node's lock file in the work
// directory before it writes or removes anything, and holds it to its end
// (the kernel lets go when the process dies, SIGKILL included). A start for
// a node that another process holds is refused with one line naming the
// node and that process, exit code kExitNodeInUse.
#pragma once

#include <string>
#include <string_view>

#include "term/term_context.h"

namespace zk {

inline constexpr int kExitNodeInUse = 1;  // the door did not start
inline constexpr const char* kNodeLockPrefix = "zelkoran.";
inline constexpr const char* kNodeLockSuffix = ".lock";

// WorkDirectory\zelkoran.<node>.lock
std::string NodeLockPath(std::string_view workDirectory, int node);
// Takes this run's node (r.door.Node in WorkDirectory of DoorConfig), or
// ends the program when another run holds it. A lock file that cannot be
// made (a work directory that takes no new file) is reported and the run
// goes on without the lock.
void TakeNodeLock(TermContext& r);
// Whether a run holds that node now (for the node list).
bool NodeInUse(TermContext& r, std::string_view workDirectory, int node);

}  // namespace zk
