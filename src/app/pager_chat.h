// The chat between the caller and the sysop, after an answered page or in
// direct-chat mode.
#pragma once

#include "app/run.h"

namespace zk {

void PagerChat(Run& r);

}  // namespace zk
