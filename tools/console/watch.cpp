// zelkoran-console watch: waits for pages on every node and tells the sysop.
#include <poll.h>

#include <cstdio>
#include <map>
#include <memory>

#include "commands.h"
#include "node_link.h"
#include "sound_out.h"

namespace zk::console_tool {

namespace {
// Also the longest wait, while all is quiet, before a newly started node is looked for.
constexpr int kRescanMs = 1000;
}

// Each round links new nodes, waits for input, reads every link and only then attaches if a page
// asked for it. The loop has no exit of its own.
int Watch(bool attach, bool notify) {
  const std::string dir = RunDirectory();
  std::printf("watching for pages in %s (Ctrl-C to stop)\n", dir.c_str());
  std::fflush(stdout);
  std::map<int, std::unique_ptr<NodeLink>> links;
  std::map<int, std::string> shown;  // what each node was last said to do
  // Every node's page tune and bells here, as on the door's own machine.
  SoundOut sound;
  for (;;) {
    const std::size_t known = links.size();
    LinkNewNodes(links);
    if (sound.wanted() && links.size() != known)
      for (auto& [node, link] : links)
        if (shown.find(node) == shown.end()) {
          link->Send(host::console::Listen{});
          shown[node] = "";
        }
    std::vector<pollfd> fds;
    // Built anew each round, since links come and go. With no links the poll is simply the pause
    // between scans.
    for (auto& [node, link] : links) fds.push_back(pollfd{link->fd(), POLLIN, 0});
    ::poll(fds.data(), fds.size(), kRescanMs);
    int attachTo = 0;
    for (auto it = links.begin(); it != links.end();) {
      std::vector<host::console::DoorMessage> messages;
      // The result is kept until the messages are handled, so a door's last words are still shown
      // before its link is dropped.
      bool alive = it->second->Read(messages);
      for (auto& msg : messages) {
        if (auto* s = std::get_if<host::console::Sound>(&msg)) {
          sound.Play(*s);
          continue;
        }
        if (std::holds_alternative<host::console::Bell>(msg)) {
          std::fputs("\a", stdout);
          std::fflush(stdout);
          continue;
        }
        // What each node does, a line whenever it changes; a page has its own.
        if (auto* status = std::get_if<host::console::Status>(&msg);
            status && status->activity != host::console::Activity::Paging) {
          const std::string doing = DescribeActivity(*status);
          if (doing != shown[it->first]) {
            shown[it->first] = doing;
            std::printf("node %d: %s\n", it->first, doing.c_str());
            std::fflush(stdout);
          }
        }
        auto* event = std::get_if<host::console::Event>(&msg);
        if (event && event->event == pc::RunEvent::Kind::RunEnded) {
          std::printf("%s\n", RunEndedLine(it->first, event->exitCode.value_or(0)).c_str());
          std::fflush(stdout);
          shown[it->first] = "ended";
        }
        if (!event || event->event != pc::RunEvent::Kind::PageStarted) continue;
        // No other status yields this exact mark, so the first one after the page is printed even
        // if it repeats what stood before.
        shown[it->first] = "paging";
        const int node = it->second->node();  // the socket's node, whatever the message says
        const std::string caller = host::console::Visible(event->caller);
        const std::string reason = host::console::Visible(event->reason.value_or(""));
        std::printf("\anode %d: %s pages the sysop: %s\n", node, caller.c_str(), reason.c_str());
        std::fflush(stdout);
        if (notify) Notify("Zelkoran: node " + std::to_string(node) + " pages", caller + ": " + reason);
        // The first page in map order wins: if nodes 2 and 5 page in one round, both are announced
        // and 2 is attached.
        if (attach && !attachTo) attachTo = node;
      }
      if (!alive) {
        shown.erase(it->first);
        // Erasing destroys the NodeLink, which closes its socket, and gives the next position;
        // that is why the loop header does not advance.
        it = links.erase(it);
      }
      else ++it;
    }
    if (attachTo) {
      // All connections are closed while Attach runs. The next round links every node afresh, and
      // with shown empty each gets Listen again if sound is wanted and has its state printed anew.
      links.clear();
      shown.clear();
      Attach(attachTo, false);
      std::printf("watching for pages in %s (Ctrl-C to stop)\n", dir.c_str());
      std::fflush(stdout);
    }
  }
}

}  // namespace zk::console_tool
