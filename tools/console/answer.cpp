// zelkoran-console answer N: answers node N's page, as its space bar does.
#include <cstdio>

#include "commands.h"
#include "node_link.h"

namespace zk::console_tool {

namespace {
constexpr int kAnswerWaitMs = 3000;
constexpr int kReadSliceMs = 100;
}  // namespace

int Answer(int node) {
  const std::string path = host::console::SocketPath(RunDirectory(), node);
  NodeLink link(node, path);
  std::string error;
  if (!link.Connect(error)) {
    std::fprintf(stderr, "zelkoran-console: node %d: %s\n", node, error.c_str());
    return 1;
  }
  link.Send(host::console::Answer{});
  for (int waited = 0; waited < kAnswerWaitMs; waited += kReadSliceMs) {
    std::vector<host::console::DoorMessage> messages;
    if (!link.ReadWithin(kReadSliceMs, messages)) break;
    for (auto& m : messages) {
      if (auto* event = std::get_if<host::console::Event>(&m);
          event && event->event == pc::RunEvent::Kind::PageAnswered) {
        std::printf("node %d: page answered\n", node);
        return 0;
      }
      if (auto* error = std::get_if<host::console::Error>(&m)) {
        std::fprintf(stderr, "zelkoran-console: node %d: %s\n", node, host::console::Visible(error->message).c_str());
        return 1;
      }
    }
  }
  if (!link.problem().empty()) {
    std::fprintf(stderr, "zelkoran-console: node %d: %s\n", node, link.problem().c_str());
    return 1;
  }
  std::fprintf(stderr, "zelkoran-console: node %d did not answer the page in time\n", node);
  return 1;
}

}  // namespace zk::console_tool
