// The serial layer's run-wide state: DeviceOps, PortSlots, PortError, the UART driver's tables and units.
#pragma once

namespace zk {

struct SerialState {};

}  // namespace zk
