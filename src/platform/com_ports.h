// The PC's serial ports as they stand before any driver changes them:
// base address, IRQ line and interrupt vector of port numbers 0 to 7
// (COM1 to COM8), with the standard set for COM3 and COM4.
#pragma once

#include <array>
#include <cstdint>

namespace zk::pc {

inline constexpr int kComPortCount = 8;
inline constexpr std::array<uint16_t, kComPortCount> kComBases{0x3F8, 0x2F8, 0x3E8, 0x2E8,
                                                               0x4220, 0x4228, 0x5220, 0x5228};
inline constexpr std::array<uint8_t, kComPortCount> kComIrqs{4, 3, 4, 3, 3, 3, 3, 3};
inline constexpr std::array<uint8_t, kComPortCount> kComVectors{0x0C, 0x0B, 0x0C, 0x0B,
                                                                0x0B, 0x0B, 0x0B, 0x0B};

}  // namespace zk::pc
