// State of the direct video writer, set once at start.
#pragma once

#include <cstdint>

namespace zk {

struct VideoState {
  uint16_t VideoSegment = 0xB800;
  bool AvoidSnow = false;
};

}  // namespace zk
