// The serial layer's run-wide state: DeviceOps, PortSlots, PortError, the
// UART driver's tables and interrupt units, and the tick timer's calibration.
#pragma once

#include <array>
#include <cstdint>

#include "platform/com_ports.h"
#include "platform/pc.h"

namespace zk {

struct SerialContext;
struct PortRecord;
struct UartSavedState;

// The procedures through which every port operation reaches the device
// driver, in slot order 0 to 28. At start the layer fills them with
// operations that fail with 8905; the UART driver installs its own.
struct DeviceOps {
  void (*PortOpenConfigured)(SerialContext& r, PortRecord*& port, uint8_t portNumber, int32_t baud, uint8_t parity,
                             uint8_t dataBits, uint8_t stopBits, uint16_t inSize, uint16_t outSize,
                             uint16_t options) = nullptr;
  void (*PortOpen)(SerialContext& r, PortRecord*& port, uint8_t portNumber, uint16_t inSize, uint16_t outSize) = nullptr;
  void (*PortClose)(SerialContext& r, PortRecord*& port) = nullptr;
  void (*PortSetLineParams)(SerialContext& r, PortRecord* port, int32_t baud, uint8_t parity, uint8_t dataBits,
                            uint8_t stopBits) = nullptr;
  void (*PortGetLineParams)(SerialContext& r, PortRecord* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits,
                            uint8_t& stopBits, bool fromUart) = nullptr;
  void (*PortSetModemLines)(SerialContext& r, PortRecord* port, bool dtr, bool rts) = nullptr;
  void (*PortGetModemLines)(SerialContext& r, PortRecord* port, bool& dtr, bool& rts) = nullptr;
  void (*PortReadChar)(SerialContext& r, PortRecord* port, uint8_t& c) = nullptr;
  void (*PortPeekAt)(SerialContext& r, PortRecord* port, uint8_t& c, uint16_t position) = nullptr;
  void (*PortWriteChar)(SerialContext& r, PortRecord* port, uint8_t c) = nullptr;
  void (*PortStartSending)(SerialContext& r, PortRecord* port) = nullptr;
  bool (*PortHasInput)(SerialContext& r, PortRecord* port) = nullptr;
  bool (*PortCanWrite)(SerialContext& r, PortRecord* port) = nullptr;
  void (*PortSignalBreak)(SerialContext& r, PortRecord* port) = nullptr;
  void (*PortEnableIrq)(SerialContext& r, PortRecord* port, bool hookVector) = nullptr;
  void (*PortDisableIrq)(SerialContext& r, PortRecord* port, bool restoreVector) = nullptr;
  void (*PortSaveUart)(SerialContext& r, PortRecord* port, UartSavedState& state) = nullptr;
  void (*PortRestoreUart)(SerialContext& r, PortRecord* port, const UartSavedState& state) = nullptr;
  void (*PortReportError)(SerialContext& r, PortRecord* port, uint16_t code) = nullptr;
  uint8_t (*PortLineStatus)(SerialContext& r, PortRecord* port) = nullptr;
  uint8_t (*PortModemStatus)(SerialContext& r, PortRecord* port) = nullptr;
  void (*PortSetHardwareFlow)(SerialContext& r, PortRecord* port, bool enable, uint16_t stopAt, uint16_t resumeAt,
                              uint16_t flowOptions) = nullptr;
  uint8_t (*PortHardwareFlowState)(SerialContext& r, PortRecord* port) = nullptr;
  void (*PortSetSoftwareFlow)(SerialContext& r, PortRecord* port, bool enable, uint16_t stopAt, uint16_t resumeAt,
                              uint16_t flowOptions) = nullptr;
  uint8_t (*PortSoftwareFlowState)(SerialContext& r, PortRecord* port) = nullptr;
  void (*PortSoftwareFlowControl)(SerialContext& r, PortRecord* port, uint8_t xonChar, uint8_t xoffChar,
                                  bool resume) = nullptr;
  void (*PortBufferCounts)(SerialContext& r, PortRecord* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                           uint16_t& outUsed) = nullptr;
  void (*PortFlush)(SerialContext& r, PortRecord* port, bool flushInput, bool flushOutput) = nullptr;
  void (*PortSetDefaults)(SerialContext& r, uint8_t portNumber, uint16_t base, uint8_t irq, uint8_t vector) = nullptr;
};

inline constexpr int kDeviceOpsSlots = 29;
inline constexpr int kPortSlotCount = 36;
inline constexpr int kPortUnitCount = 4;
inline constexpr int kPortTableSize = pc::kComPortCount;

struct SerialState {
  zk::DeviceOps DeviceOps;
  // The layer's one last-error word; 0 is success.
  uint16_t PortError = 0;
  // Open ports: PortSlots[k - 1] is slot k (1 to 36), nil when free.
  std::array<PortRecord*, kPortSlotCount> PortSlots{};

  // The UART driver's tables, by port number 0 to 7.
  std::array<uint16_t, kPortTableSize> PortBaseTable = pc::kComBases;
  std::array<uint8_t, kPortTableSize> PortIrqTable = pc::kComIrqs;
  std::array<uint8_t, kPortTableSize> PortVectorTable = pc::kComVectors;
  // Which set ports 3 and 4 (numbers 2 and 3) take at open: 0 PS/2, 1
  // standard, 2 by IsPs2Machine, anything else the tables as they are.
  uint8_t Com34Mode = 2;
  // PortUnits[k - 1]: interrupt unit k serves an open port.
  std::array<bool, kPortUnitCount> PortUnits{};
  // The interrupt entry of each unit, filled by the driver at start.
  std::array<pc::Isr, kPortUnitCount> PortIsrTable{};

  // The exit steps that were at the head of the chain before the layer's and
  // the driver's.
  pc::ExitStep layerPrevExit;
  pc::ExitStep driverPrevExit;

  // Polling rounds of the tick timer's calibration loop per millisecond.
  uint16_t LoopsPerMs = 0;
};

}  // namespace zk
