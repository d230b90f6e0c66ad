// The door lifecycle's run-wide state: DoorConfig, DoorInfo, the node, the SYSTEM directory, the capture file, the caller's port.
#pragma once

namespace zk {

struct DoorState {};

}  // namespace zk
