// The UART driver's device operations, one per slot of ZK_DEVICE_OPS that
// the driver fills (all but slot 18): uart::PortOpen and the rest, defined in
// uart_driver.cpp (open, close, line and modem settings, interrupts, saved
// state, defaults) and uart_service.cpp (rings, flow control, status).
#pragma once

#include "serial/device_ops.h"

namespace zk {
namespace uart {

#define ZK_UART_OP_Forward(result, name, params) result name ZK_WITH_CONTEXT params;
#define ZK_UART_OP_Direct(result, name, params) result name ZK_WITH_CONTEXT params;
#define ZK_UART_OP_Layer(result, name, params)
#define ZK_UART_OP(kind, result, name, params, args) ZK_UART_OP_##kind(result, name, params)
ZK_DEVICE_OPS(ZK_UART_OP)
#undef ZK_UART_OP
#undef ZK_UART_OP_Layer
#undef ZK_UART_OP_Direct
#undef ZK_UART_OP_Forward

}  // namespace uart

// The output pipeline queues its bytes straight into the driver's ring.
using uart::PortWriteChar;

}  // namespace zk
