// The program's own flow after door start-up: read the pager's copies of the
// records, run page mode or direct-chat mode, hand the caller's record back
// in dooredit.<node> and end with the exit code of the mode.
#pragma once

#include <string>

#include "app/run.h"
#include "platform/text.h"

namespace zk {

inline constexpr int kExitPageMode = 0;
inline constexpr int kExitDirectChat = 100;

// PagerConfig from SYSTEM\Config.<node text>, PagerInfo from
// WorkDirectory\Sxdoor.<node text>. A failing file operation ends the
// program with its DOS error number. After a drop-file start, copies of
// the records it built.
void ReadPagerRecords(Run& r, const Text& nodeText);
// WorkDirectory\dooredit.<node text>.
std::string DoorEditPath(Run& r, const Text& nodeText);

// The main flow; ends the program through the run's end of kind Pager
// (door/run_end.h: PagerInfo to dooredit.<node>, exit code 100 after
// direct-chat mode, 0 after page mode). Never returns.
[[noreturn]] void RunPagerFlow(Run& r);

}  // namespace zk
