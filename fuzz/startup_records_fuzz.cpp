// The records a run reads at start-up and on its way, of any content,
// through the real start-up path and program flow: CONFIG.1 and SXDOOR.1
// (the door lifecycle's and the pager's copies), NODE.1 and NODE.2 (node
// statistics from the sysop's menu) and Zelkoran.Dat (the chat macros).
// The run is in direct-chat mode; the sysop opens the node list and leaves
// the chat with Esc. No crash, no leak, and the run always ends.
//
// Input: the four records cut to their sizes from the front (a short input
// leaves the rest of a record zero), the rest is Zelkoran.Dat. The work and
// capture directories of the fuzzed CONFIG are set to the run's own
// directory, so that nothing is written elsewhere.
#include <string>

#include "app/startup.h"
#include "fuzz_input.h"
#include "session/records.h"
#include "support/bbs_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  zk::fuzz::Input in(data, size);
  zk::test::TempBbs bbs;
  const std::string dir = bbs.dir().string();
  zk::ConfigRecord config;
  std::string_view c = in.Take(zk::ConfigRecord::kSize);
  std::copy(c.begin(), c.end(), config.bytes.begin());
  config.SetWorkDirectory(dir);
  config.SetCaptureDirectory(dir);
  zk::fuzz::WriteFile(bbs.path("CONFIG.1"), std::string_view(reinterpret_cast<const char*>(config.data()), config.size()));
  std::string door(in.Take(zk::DoorRecord::kSize));
  door.resize(zk::DoorRecord::kSize);
  zk::fuzz::WriteFile(bbs.path("SXDOOR.1"), door);
  zk::fuzz::WriteFile(bbs.path("NODE.1"), in.Take(zk::NodeRecord::kSize));
  zk::fuzz::WriteFile(bbs.path("NODE.2"), in.Take(zk::NodeRecord::kSize));
  zk::fuzz::WriteFile(bbs.path("Zelkoran.Dat"), in.Rest());

  zk::test::DoorRun run({"1", "1"}, {{"SYSTEM", dir}});
  // The sysop's menu, the node list, then Esc ends the chat.
  zk::fuzz::PushKeys(*run.pc, "\x01N\x1b");
  zk::RunProgram(*run.run);
  return 0;
}
