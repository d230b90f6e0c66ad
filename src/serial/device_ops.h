// The device operations: the 29 procedures through which every port
// operation reaches the device driver, in slot order 0 to 28, written once.
// ZK_DEVICE_OPS(X) calls X(kind, result, name, (parameters), (arguments))
// for each slot, the serial context left out of both lists; from it come
// the DeviceOps table, the layer's forwarders and no-device operations, and
// the UART driver's declarations and installer. The kind says who stands
// behind the slot:
//   Forward  the driver's uart::name, reached through the layer's zk::name
//   Direct   the driver's uart::name, which callers reach straight
//            (PortWriteChar: the output pipeline queues into the ring)
//   Layer    the layer's own zk::name, which the driver installs (slot 18)
#pragma once

#include <cstdint>

namespace zk {

struct SerialContext;
struct PortRecord;
struct UartSavedState;

// clang-format off
#define ZK_DEVICE_OPS(X)                                                                                     \
  X(Forward, void, PortOpenConfigured,                                                                       \
    (PortRecord*& port, uint8_t portNumber, int32_t baud, uint8_t parity, uint8_t dataBits,                  \
     uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options),                                 \
    (port, portNumber, baud, parity, dataBits, stopBits, inSize, outSize, options))                          \
  X(Forward, void, PortOpen, (PortRecord*& port, uint8_t portNumber, uint16_t inSize, uint16_t outSize),     \
    (port, portNumber, inSize, outSize))                                                                     \
  X(Forward, void, PortClose, (PortRecord*& port), (port))                                                   \
  X(Forward, void, PortSetLineParams,                                                                        \
    (PortRecord* port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits),                    \
    (port, baud, parity, dataBits, stopBits))                                                                \
  X(Forward, void, PortGetLineParams,                                                                        \
    (PortRecord* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,                 \
     bool fromUart),                                                                                         \
    (port, baud, parity, dataBits, stopBits, fromUart))                                                      \
  X(Forward, void, PortSetModemLines, (PortRecord* port, bool dtr, bool rts), (port, dtr, rts))              \
  X(Forward, void, PortGetModemLines, (PortRecord* port, bool& dtr, bool& rts), (port, dtr, rts))            \
  X(Forward, void, PortReadChar, (PortRecord* port, uint8_t& c), (port, c))                                  \
  X(Forward, void, PortPeekAt, (PortRecord* port, uint8_t& c, uint16_t position), (port, c, position))       \
  X(Direct, void, PortWriteChar, (PortRecord* port, uint8_t c), (port, c))                                   \
  X(Forward, void, PortStartSending, (PortRecord* port), (port))                                             \
  X(Forward, bool, PortHasInput, (PortRecord* port), (port))                                                 \
  X(Forward, bool, PortCanWrite, (PortRecord* port), (port))                                                 \
  X(Forward, void, PortSignalBreak, (PortRecord* port), (port))                                              \
  X(Forward, void, PortEnableIrq, (PortRecord* port, bool hookVector), (port, hookVector))                   \
  X(Forward, void, PortDisableIrq, (PortRecord* port, bool restoreVector), (port, restoreVector))            \
  X(Forward, void, PortSaveUart, (PortRecord* port, UartSavedState& state), (port, state))                   \
  X(Forward, void, PortRestoreUart, (PortRecord* port, const UartSavedState& state), (port, state))          \
  X(Layer, void, PortReportError, (PortRecord* port, uint16_t code), (port, code))                           \
  X(Forward, uint8_t, PortLineStatus, (PortRecord* port), (port))                                            \
  X(Forward, uint8_t, PortModemStatus, (PortRecord* port), (port))                                           \
  X(Forward, void, PortSetHardwareFlow,                                                                      \
    (PortRecord* port, bool enable, uint16_t stopAt, uint16_t resumeAt, uint16_t flowOptions),               \
    (port, enable, stopAt, resumeAt, flowOptions))                                                           \
  X(Forward, uint8_t, PortHardwareFlowState, (PortRecord* port), (port))                                     \
  X(Forward, void, PortSetSoftwareFlow,                                                                      \
    (PortRecord* port, bool enable, uint16_t stopAt, uint16_t resumeAt, uint16_t flowOptions),               \
    (port, enable, stopAt, resumeAt, flowOptions))                                                           \
  X(Forward, uint8_t, PortSoftwareFlowState, (PortRecord* port), (port))                                     \
  X(Forward, void, PortSoftwareFlowControl,                                                                  \
    (PortRecord* port, uint8_t xonChar, uint8_t xoffChar, bool resume),                                      \
    (port, xonChar, xoffChar, resume))                                                                       \
  X(Forward, void, PortBufferCounts,                                                                         \
    (PortRecord* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed, uint16_t& outUsed),            \
    (port, inFree, outFree, inUsed, outUsed))                                                                \
  X(Forward, void, PortFlush, (PortRecord* port, bool flushInput, bool flushOutput),                         \
    (port, flushInput, flushOutput))                                                                         \
  X(Forward, void, PortSetDefaults, (uint8_t portNumber, uint16_t base, uint8_t irq, uint8_t vector),        \
    (portNumber, base, irq, vector))
// clang-format on

// A parameter list with the serial context in front; an argument list with r.
#define ZK_WITH_CONTEXT(...) (SerialContext & r, __VA_ARGS__)
#define ZK_WITH_R(...) (r, __VA_ARGS__)

// One pointer per slot. At start the layer fills them with operations that
// fail with 8905 (all but slot 18); the UART driver installs its own.
struct DeviceOps {
#define ZK_DEVICE_OP_SLOT(kind, result, name, params, args) result(*name) ZK_WITH_CONTEXT params = nullptr;
  ZK_DEVICE_OPS(ZK_DEVICE_OP_SLOT)
#undef ZK_DEVICE_OP_SLOT
};

inline constexpr int kDeviceOpsSlots = 29;
#define ZK_DEVICE_OP_COUNT(kind, result, name, params, args) +1
static_assert(0 ZK_DEVICE_OPS(ZK_DEVICE_OP_COUNT) == kDeviceOpsSlots);
static_assert(sizeof(DeviceOps) == kDeviceOpsSlots * sizeof(void (*)()));
#undef ZK_DEVICE_OP_COUNT

}  // namespace zk
