// What the serial layer works on: the PC and the layer's own state. The
// layer's operations take it instead of the whole run.
#pragma once

#include "platform/pc.h"
#include "serial/serial_state.h"

namespace zk {

struct SerialContext {
  pc::Pc& pc;
  SerialState& serial;
};

}  // namespace zk
