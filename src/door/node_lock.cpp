/*
 * Guards a node with a lock file in the work directory. The lock itself lives in r.door.NodeLock.
 * A node held elsewhere ends the program through Halt, while a lock file that cannot be made only
 * leaves a report. The query answers for this run's own node from the held lock, and otherwise
 * probes the file.
 */
#include "door/node_lock.h"

#include "platform/text_ops.h"
#include "session/record_files.h"

namespace zk {

namespace {

// A path that does not map is used as it stands. Taking and querying both come through here, so
// for the same directory and node they name the same file.
std::string HostPath(TermContext& r, const std::string& dosPath) {
  std::string host;
  return r.pc.dos().MapPath(dosPath, host) == pc::kDosOk ? host : dosPath;
}

}  // namespace

std::string NodeLockPath(std::string_view workDirectory, int node) {
  return NodeFilePath(workDirectory, kNodeLockPrefix, IntToStr(node).view(), kNodeLockSuffix);
}

void TakeNodeLock(TermContext& r) {
  const std::string path = HostPath(r, NodeLockPath(r.door.DoorConfig.WorkDirectory().view(), r.door.Node));
  long holder = 0;
  std::string error;
  const std::string node = std::to_string(r.door.Node);
  switch (r.door.NodeLock.Take(path, holder, error)) {
    case pc::FileLock::Result::Taken: return;
    case pc::FileLock::Result::InUse:
      r.pc.Report("zelkoran: node " + node + " is in use by " +
                  (holder > 0 ? "process " + std::to_string(holder) : std::string("another process")) + " (" +
                  path + ")");
      break;
    case pc::FileLock::Result::Failed:
      // A work directory that takes no new file: the run goes on, unguarded.
      r.pc.Report("zelkoran: node " + node + " cannot be locked (" + error +
                  "); a second run on it would not be refused");
      return;
  }
  r.pc.Halt(kExitNodeInUse);
}

bool NodeInUse(TermContext& r, std::string_view workDirectory, int node) {
  if (node == r.door.Node && r.door.NodeLock.held()) return true;
  return pc::FileLockHeld(HostPath(r, NodeLockPath(workDirectory, node)));
}

}  // namespace zk
