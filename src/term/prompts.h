// The prompts that stop a flow of text.
#pragma once

#include "app/run.h"

namespace zk {

// Shown by PrintColour at the character 1 (Ctrl-A): waits for Enter or space
// and erases itself on both sides.
void PausePrompt(Run& r);

}  // namespace zk
