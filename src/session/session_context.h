// What the run's data is kept with: the PC (its DOS files) and the door's
// records, node, SYSTEM directory, capture file and caller's port.
#pragma once

#include "platform/pc.h"
#include "session/door_state.h"

namespace zk {

struct SessionContext {
  pc::Pc& pc;
  DoorState& door;
};

}  // namespace zk
