#include "host/proc/page_hook.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/manual_pc.h"

namespace zk::host {
namespace {

// The hook is waited for on the host loop only: its report pipe while it
// runs (no deadline), a short timer while its watchdog is being reaped,
// then nothing at all.
TEST(PageHook, TheReportIsReadWhenItComesAndNothingIsLeftOnTheLoop) {
  pc::Pc pc(pc::ManualOptions());
  PageHook hook(pc.loop(), pc.clock(), [&pc](const std::string& line) { pc.Report(line); }, 2, "false", "");
  hook.OnRunEvent({pc::RunEvent::Kind::PageStarted, "Ann", "help", 30});
  ASSERT_TRUE(hook.running());
  std::vector<pollfd> fds;
  EXPECT_EQ(pc.loop().AppendWatched(fds), 1u);
  EXPECT_EQ(pc.loop().NextDueNs(), pc::HostLoop::kNever);
  for (int i = 0; i < 5000 && hook.running(); ++i) {
    usleep(1000);
    pc.Delay(10);
  }
  EXPECT_FALSE(hook.running());
  const auto& reports = pc.reports();
  EXPECT_NE(std::find(reports.begin(), reports.end(), "zelkoran: page hook: false exited with status 1"),
            reports.end());
  fds.clear();
  EXPECT_EQ(pc.loop().AppendWatched(fds), 0u);
  EXPECT_EQ(pc.loop().NextDueNs(), pc::HostLoop::kNever);
}

}  // namespace
}  // namespace zk::host
