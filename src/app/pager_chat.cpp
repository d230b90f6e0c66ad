#include "app/pager_chat.h"

namespace zk {

// PENDING: the chat itself (greeting, both sides' keys echoed in their
// colours, the sysop's menu, the farewell) comes with the chat. Until then
// the flow passes straight on to its closing steps.
void PagerChat(Run& r) {
  (void)r;
}

}  // namespace zk
