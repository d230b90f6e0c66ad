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
  if (!up_ || answered_) return false;
  answered_ = true;  // one space per page: a second would reach the chat
  pc_.PushKey(kSpaceBarKeyWord);
  return true;
}

}  // namespace zk::host
