/*
 * Turns each run event into a window title and passes it to the terminal, except when the title
 * comes out empty.
 */
#include "host/console/terminal_title.h"

#include "host/cp437/cp437.h"

namespace zk::host {

std::string TerminalTitle::TitleFor(int node, const pc::RunEvent& event) {
  using K = pc::RunEvent::Kind;
  std::string title = "Zelkoran node " + std::to_string(node) + ": ";
  switch (event.kind) {
    // The conversion also turns control bytes into visible glyphs, so 1Bh in a reason reaches
    // SetTitle as a left arrow.
    case K::PageStarted: return title + "paging: " + Cp437ToUtf8(event.reason) + " (space bar answers)";
    case K::PageAnswered:
    case K::ChatStarted:
    // A closed menu gives the chat title again, so its event must carry the caller too.
    case K::MenuClosed: return title + "chat with " + Cp437ToUtf8(event.caller);
    case K::PageUnanswered: return title + "page unanswered";
    case K::ChatEnded: return title + "waiting";
    case K::MenuOpened: return title + "menu";
    case K::RunEnded: return "";
  }
  return "";
}

void TerminalTitle::OnRunEvent(const pc::RunEvent& event) {
  const std::string title = TitleFor(node_, event);
  if (!title.empty()) terminal_.SetTitle(title);
}

}  // namespace zk::host
