// The door lifecycle's run-wide state: DoorConfig, DoorInfo, the node, the
// SYSTEM directory, the capture file, the caller's port.
#pragma once

#include <cstdint>

#include "platform/text.h"
#include "session/capture_file.h"
#include "session/records.h"

namespace zk {

struct PortRecord;

struct DoorState {
  ConfigRecord DoorConfig;           // CONFIG.<node>, read at start
  DoorRecord DoorInfo;               // SXDOOR.<node>, read at start, written by DoorDone
  uint8_t Node = 0;                  // 1..255, from parameter 1
  Text SystemDir;                    // SYSTEM, at most 80 characters, ending in a backslash
  CaptureFile Capture;               // open while CaptureOn of DoorInfo is set
  PortRecord* CallerPort = nullptr;  // the caller's open port; nullptr in a local run
};

}  // namespace zk
