// The door lifecycle's run-wide state: DoorConfig, DoorInfo, the node, the
// SYSTEM directory, the capture file, the caller's port, a drop-file start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_lock.h"
#include "platform/node_range.h"
#include "platform/text.h"
#include "session/capture_file.h"
#include "session/door_files.h"
#include "session/drop_start.h"
#include "session/records.h"

namespace zk {

struct PortRecord;

struct DoorState {
  ConfigRecord DoorConfig;           // CONFIG.<node>, read at start
  DoorRecord DoorInfo;               // SXDOOR.<node>, read at start, written by DoorDone
  uint8_t Node = 0;                  // 1..255, from parameter 1
  std::string SystemDir;             // SYSTEM whole, ending in a backslash
  CaptureFile Capture;               // open while CaptureOn of DoorInfo is set
  PortRecord* CallerPort = nullptr;  // the caller's open port; nullptr in a local run
  // A start from a drop file: the two records built in memory in place of
  // CONFIG.<node> and SXDOOR.<node>, and the drop file the run's end writes
  // back to (a DOOR.SYS) instead of SXDOOR.<node> and dooredit.<node>.
  std::optional<DropStart> Drop;
  DoorFiles Files;  // help, greeting, farewell, song
  pc::FileLock NodeLock;  // this run's node, held to the end
};

}  // namespace zk
