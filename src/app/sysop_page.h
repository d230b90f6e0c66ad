// The sysop page: the caller gives a reason, the PC alerts the sysop, and
// the local space bar answers.
#pragma once

#include "app/run.h"

namespace zk {

// True when the sysop answered the page with the space bar.
bool PageSysop(Run& r);

}  // namespace zk
