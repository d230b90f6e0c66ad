// A fresh PC on a manual clock, with no process environment, for the PC
// model's tests.
#pragma once

#include <memory>

#include "platform/pc.h"

namespace zk::pc {

inline PcOptions ManualOptions(uint32_t startTicks = 0) {
  PcOptions o;
  o.clock = std::make_unique<ManualClock>(startTicks);
  o.useProcessEnvironment = false;
  return o;
}

}  // namespace zk::pc
