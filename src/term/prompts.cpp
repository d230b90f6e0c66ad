#include "term/prompts.h"

namespace zk {

void PausePrompt(Run& r) {
  // The pause prompt goes here; it comes with line input and the key loop.
  (void)r;
}

}  // namespace zk
