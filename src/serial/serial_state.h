// The serial layer's run-wide state: DeviceOps, PortSlots, PortError, the
// UART driver's tables and interrupt units, and the tick timer's calibration.
#pragma once

#include <array>
#include <cstdint>

#include "platform/com_ports.h"
#include "platform/pc.h"
#include "serial/device_ops.h"

namespace zk {

struct PortRecord;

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
