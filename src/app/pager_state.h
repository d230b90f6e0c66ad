// The pager application's run-wide state: PagerConfig, PagerInfo, colours, macros, the music component.
#pragma once

namespace zk {

struct PagerState {};

}  // namespace zk
