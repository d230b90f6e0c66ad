#include "host/console/page_answer.h"

namespace zk::host {

void PageAnswer::OnRunEvent(const pc::RunEvent& event) {
  using K = pc::RunEvent::Kind;
  if (event.kind == K::PageStarted) {
    up_ = true;
    answered_ = false;
  } else if (event.kind == K::PageAnswered || event.kind == K::PageUnanswered || event.kind == K::RunEnded) {
    up_ = false;
  }
}

bool PageAnswer::Answer() {
  // One space per page (a second would reach the chat), and only when the
  // keyboard has room for it.
  if (!up_ || answered_ || pc_.keyboard().room() == 0) return false;
  answered_ = true;
  pc_.PushKey(kSpaceBarKeyWord);
  return true;
}

}  // namespace zk::host
