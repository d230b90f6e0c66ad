// zelkoran-console list: one line per running node.
#include <cstdio>

#include "commands.h"
#include "host/console/run_activity.h"
#include "node_link.h"

namespace zk::console_tool {

namespace {
constexpr int kStatusWaitMs = 1000;
}  // namespace

std::string DescribeActivity(const std::string& activity, const std::string& reason) {
  if (activity == host::kActivityPaging) return reason.empty() ? activity : activity + ": " + reason;
  return activity;
}

int List() {
  const std::string dir = RunDirectory();
  int shown = 0;
  for (auto& [node, path] : host::console::ListSockets(dir)) {
    NodeLink link(node, path);
    std::string error;
    if (!link.Connect(error)) continue;  // left by a run that was killed
    std::vector<nlohmann::json> messages;
    for (int waited = 0; link.status.is_null() && waited < kStatusWaitMs; waited += 100)
      if (!link.ReadWithin(100, messages)) break;
    if (link.status.is_null()) continue;
    if (shown++ == 0) std::printf("%-5s %-26s %-36s %s\n", "node", "caller", "doing", "time left");
    std::printf("%-5d %-26s %-36s %s\n", node, link.status.value("caller", "").c_str(),
                DescribeActivity(link.status.value("activity", ""), link.status.value("reason", "")).c_str(), Clock(link.status.value("secondsLeft", -1)).c_str());
  }
  if (shown == 0) std::printf("no door is running (sockets in %s)\n", dir.c_str());
  return 0;
}

}  // namespace zk::console_tool
