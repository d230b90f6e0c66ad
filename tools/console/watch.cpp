// zelkoran-console watch: waits for pages on every node and tells the sysop.
#include <poll.h>

#include <cstdio>
#include <map>
#include <memory>

#include "commands.h"
#include "node_link.h"

namespace zk::console_tool {

namespace {
constexpr int kRescanMs = 1000;
}

int Watch(bool attach, bool notify) {
  const std::string dir = RunDirectory();
  std::printf("watching for pages in %s (Ctrl-C to stop)\n", dir.c_str());
  std::fflush(stdout);
  std::map<int, std::unique_ptr<NodeLink>> links;
  for (;;) {
    LinkNewNodes(links);
    std::vector<pollfd> fds;
    for (auto& [node, link] : links) fds.push_back(pollfd{link->fd(), POLLIN, 0});
    ::poll(fds.data(), fds.size(), kRescanMs);
    int attachTo = 0;
    for (auto it = links.begin(); it != links.end();) {
      std::vector<host::console::DoorMessage> messages;
      bool alive = it->second->Read(messages);
      for (auto& msg : messages) {
        auto* event = std::get_if<host::console::Event>(&msg);
        if (!event || event->event != pc::RunEvent::Kind::PageStarted) continue;
        const int node = it->second->node();  // the socket's node, whatever the message says
        const std::string caller = host::console::Visible(event->caller);
        const std::string reason = host::console::Visible(event->reason.value_or(""));
        std::printf("\anode %d: %s pages the sysop: %s\n", node, caller.c_str(), reason.c_str());
        std::fflush(stdout);
        if (notify) Notify("Zelkoran: node " + std::to_string(node) + " pages", caller + ": " + reason);
        if (attach && !attachTo) attachTo = node;
      }
      if (!alive) it = links.erase(it);
      else ++it;
    }
    if (attachTo) {
      links.clear();
      Attach(attachTo, false);
      std::printf("watching for pages in %s (Ctrl-C to stop)\n", dir.c_str());
      std::fflush(stdout);
    }
  }
}

}  // namespace zk::console_tool
