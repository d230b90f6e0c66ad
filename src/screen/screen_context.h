// What the direct video writer works on: the PC and the video state.
#pragma once

#include "platform/pc.h"
#include "screen/video_state.h"

namespace zk {

struct ScreenContext {
  pc::Pc& pc;
  VideoState& video;
};

}  // namespace zk
