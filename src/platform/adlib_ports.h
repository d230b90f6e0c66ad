// The AdLib FM card's I/O ports: a register index is written to the first,
// then its value to the second; reading the first gives the chip's status.
#pragma once

#include <cstdint>

namespace zk::pc {

inline constexpr uint16_t kAdlibIndexPort = 0x388;
inline constexpr uint16_t kAdlibDataPort = 0x389;
inline constexpr uint16_t kAdlibPortCount = 2;

}  // namespace zk::pc
