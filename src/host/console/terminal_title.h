// The page's state in the title of the door's own terminal, so that a sysop
// whose window is behind others, or in another tmux window, sees a page
// come and go: "Zelkoran node 1: paging: REASON", "... chat", "... waiting".
#pragma once

#include <string>

#include "host/console/sysop_terminal.h"
#include "platform/run_events.h"

namespace zk::host {

class TerminalTitle : public pc::RunEventSink {
 public:
  TerminalTitle(SysopTerminal& terminal, int node) : terminal_(terminal), node_(node) {}
  void OnRunEvent(const pc::RunEvent& event) override;

  // The title for an event (empty: leave it as it is). Caller and reason in
  // code page 437.
  static std::string TitleFor(int node, const pc::RunEvent& event);

 private:
  SysopTerminal& terminal_;
  int node_;
};

}  // namespace zk::host
