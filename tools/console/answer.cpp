// zelkoran-console answer N: answers node N's page, as its space bar does.
#include <cstdio>

#include "commands.h"
#include "node_link.h"

namespace zk::console_tool {

namespace {
constexpr int kAnswerWaitMs = 3000;
constexpr int kReadSliceMs = 100;
}  // namespace

// Returns 0 only when the door reports the page answered; an error from the door, a lost link or
// the timeout ends with a message instead.
int Answer(int node) {
  std::string error;
  std::unique_ptr<NodeLink> linked = LinkNode(node, error);
  if (!linked) {
    std::fprintf(stderr, "zelkoran-console: %s\n", error.c_str());
    return 1;
  }
  NodeLink& link = *linked;
  link.Send(host::console::Answer{});
  // Each pass counts as a full slice however soon its read returns, so 3000 / 100 allows at most
  // 30 reads. Messages other than the two looked for are passed over.
  for (int waited = 0; waited < kAnswerWaitMs; waited += kReadSliceMs) {
    std::vector<host::console::DoorMessage> messages;
    if (!link.ReadWithin(kReadSliceMs, messages)) break;
    for (auto& m : messages) {
      if (auto* event = std::get_if<host::console::Event>(&m);
          event && event->event == pc::RunEvent::Kind::PageAnswered) {
        std::printf("node %d: page answered\n", node);
        return 0;
      }
      if (auto* error = std::get_if<host::console::Error>(&m)) return NodeFailed(node, host::console::Visible(error->message));
    }
  }
  if (!link.problem().empty()) return NodeFailed(node, link.problem());
  std::fprintf(stderr, "zelkoran-console: node %d did not answer the page in time\n", node);
  return 1;
}

}  // namespace zk::console_tool
