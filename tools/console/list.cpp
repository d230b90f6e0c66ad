// zelkoran-console list: one line per running node.
#include <cstdio>

#include "commands.h"
#include "node_link.h"

namespace zk::console_tool {

namespace {

constexpr int kStatusWaitMs = 1000;

}  // namespace

// A socket that refuses the connection, or a node that sends no status in time, is passed over in
// silence. The exit code is 0 even when nothing is listed.
int List() {
  const std::string dir = RunDirectory();
  int shown = 0;
  for (auto& [node, path] : host::console::ListSockets(dir)) {
    NodeLink link(node, path);
    std::string error;
    if (!link.Connect(error)) continue;  // left by a run that was killed
    std::vector<host::console::DoorMessage> messages;
    // Ten reads of 100 ms at most, fewer once the status is in. The messages themselves go unused
    // here: only link.status counts.
    for (int waited = 0; !link.status && waited < kStatusWaitMs; waited += 100)
      if (!link.ReadWithin(100, messages)) break;
    if (!link.problem().empty()) {
      std::printf("node %d: %s\n", node, link.problem().c_str());
      continue;
    }
    if (!link.status) continue;
    // The heading waits for the first row, so an empty list prints none.
    if (shown++ == 0) std::printf("%-5s %-26s %-36s %s\n", "node", "caller", "doing", "time left");
    std::printf("%-5d %-26s %-36s %s\n", node, host::console::Visible(link.status->caller).c_str(),
                DescribeActivity(*link.status).c_str(), Clock(link.status->secondsLeft).c_str());
  }
  if (shown == 0) std::printf("no door is running (sockets in %s)\n", dir.c_str());
  return 0;
}

}  // namespace zk::console_tool
