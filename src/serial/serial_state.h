// The serial layer's run-wide state: DeviceOps, PortSlots, PortError, the
// UART driver's tables and interrupt units, and the tick timer's calibration.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc.h"

namespace zk {

struct Run;
struct PortRecord;
struct UartSavedState;

// The procedures through which every port operation reaches the device
// driver, in slot order 0 to 28. At start the layer fills them with
// operations that fail with 8905; the UART driver installs its own.
struct DeviceOps {
  void (*PortOpenConfigured)(Run& r, PortRecord*& port, uint8_t portNumber, int32_t baud, uint8_t parity,
                             uint8_t dataBits, uint8_t stopBits, uint16_t inSize, uint16_t outSize,
                             uint16_t options) = nullptr;
  void (*PortOpen)(Run& r, PortRecord*& port, uint8_t portNumber, uint16_t inSize, uint16_t outSize) = nullptr;
  void (*PortClose)(Run& r, PortRecord*& port) = nullptr;
  void (*PortSetLineParams)(Run& r, PortRecord* port, int32_t baud, uint8_t parity, uint8_t dataBits,
                            uint8_t stopBits) = nullptr;
  void (*PortGetLineParams)(Run& r, PortRecord* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits,
                            uint8_t& stopBits, bool fromUart) = nullptr;
  void (*PortSetModemLines)(Run& r, PortRecord* port, bool dtr, bool rts) = nullptr;
  void (*PortGetModemLines)(Run& r, PortRecord* port, bool& dtr, bool& rts) = nullptr;
  void (*PortReadChar)(Run& r, PortRecord* port, uint8_t& c) = nullptr;
  void (*PortPeekAt)(Run& r, PortRecord* port, uint8_t& c, uint16_t position) = nullptr;
  void (*PortWriteChar)(Run& r, PortRecord* port, uint8_t c) = nullptr;
  void (*PortStartSending)(Run& r, PortRecord* port) = nullptr;
  bool (*PortHasInput)(Run& r, PortRecord* port) = nullptr;
  bool (*PortCanWrite)(Run& r, PortRecord* port) = nullptr;
  void (*PortSignalBreak)(Run& r, PortRecord* port) = nullptr;
  void (*PortEnableIrq)(Run& r, PortRecord* port, bool hookVector) = nullptr;
  void (*PortDisableIrq)(Run& r, PortRecord* port, bool restoreVector) = nullptr;
  void (*PortSaveUart)(Run& r, PortRecord* port, UartSavedState& state) = nullptr;
  void (*PortRestoreUart)(Run& r, PortRecord* port, const UartSavedState& state) = nullptr;
  void (*PortReportError)(Run& r, PortRecord* port, uint16_t code) = nullptr;
  uint8_t (*PortLineStatus)(Run& r, PortRecord* port) = nullptr;
  uint8_t (*PortModemStatus)(Run& r, PortRecord* port) = nullptr;
  void (*PortSetHardwareFlow)(Run& r, PortRecord* port, bool enable, uint16_t stopAt, uint16_t resumeAt,
                              uint16_t flowOptions) = nullptr;
  uint8_t (*PortHardwareFlowState)(Run& r, PortRecord* port) = nullptr;
  void (*PortSetSoftwareFlow)(Run& r, PortRecord* port, bool enable, uint16_t stopAt, uint16_t resumeAt,
                              uint16_t flowOptions) = nullptr;
  uint8_t (*PortSoftwareFlowState)(Run& r, PortRecord* port) = nullptr;
  void (*PortSoftwareFlowControl)(Run& r, PortRecord* port, uint8_t xonChar, uint8_t xoffChar,
                                  bool resume) = nullptr;
  void (*PortBufferCounts)(Run& r, PortRecord* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                           uint16_t& outUsed) = nullptr;
  void (*PortFlush)(Run& r, PortRecord* port, bool flushInput, bool flushOutput) = nullptr;
  void (*PortSetDefaults)(Run& r, uint8_t portNumber, uint16_t base, uint8_t irq, uint8_t vector) = nullptr;
};

inline constexpr int kDeviceOpsSlots = 29;
inline constexpr int kPortSlotCount = 36;
inline constexpr int kPortUnitCount = 4;
inline constexpr int kPortTableSize = 8;

struct SerialState {
  zk::DeviceOps DeviceOps;
  // The layer's one last-error word; 0 is success.
  uint16_t PortError = 0;
  // Open ports: PortSlots[k - 1] is slot k (1 to 36), nil when free.
  std::array<PortRecord*, kPortSlotCount> PortSlots{};

  // The UART driver's tables, by port number 0 to 7.
  std::array<uint16_t, kPortTableSize> PortBaseTable{0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};
  std::array<uint8_t, kPortTableSize> PortIrqTable{4, 3, 4, 3, 3, 3, 3, 3};
  std::array<uint8_t, kPortTableSize> PortVectorTable{0x0C, 0x0B, 0x0C, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B};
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
