// What a node is doing, as the sysop's consoles and the broker name it,
// and how each of the run's events changes it.
#pragma once

#include "platform/run_events.h"

namespace zk::host {

inline constexpr const char* kActivityWaiting = "waiting";
inline constexpr const char* kActivityPaging = "paging";
inline constexpr const char* kActivityChat = "chat";
inline constexpr const char* kActivityMenu = "menu";
inline constexpr const char* kActivityEnded = "ended";

// The activity once event has happened.
inline const char* ActivityAfter(pc::RunEvent::Kind kind) {
  using K = pc::RunEvent::Kind;
  switch (kind) {
    case K::PageStarted: return kActivityPaging;
    case K::PageAnswered: case K::ChatStarted: case K::MenuClosed: return kActivityChat;
    case K::PageUnanswered: case K::ChatEnded: return kActivityWaiting;
    case K::MenuOpened: return kActivityMenu;
    case K::RunEnded: return kActivityEnded;
  }
  return kActivityWaiting;
}

}  // namespace zk::host
