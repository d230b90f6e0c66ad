#include "app/pager_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_fixture.h"

namespace zk {
namespace {

using test::RunFixture;

// A run whose PagerConfig names the fixture's BBS directory as work directory.
struct PagerRun : RunFixture {
  PagerRun() { run().pager.PagerConfig = config(); }
};

std::string SlotText(const std::vector<uint8_t>& file, std::size_t k) {
  const uint8_t* slot = file.data() + 41 * k;
  return std::string(reinterpret_cast<const char*>(slot + 1), slot[0]);
}

int HaltCode(auto&& fn) {
  try {
    fn();
  } catch (const pc::ProgramHalt& h) {
    return h.code;
  }
  return -1;
}

TEST(PagerSettings, FirstLoadCreatesTheFileWithTheDefaultMacros) {
  PagerRun f;
  ASSERT_FALSE(f.bbs().Exists("Zelkoran.Dat"));
  LoadPagerSettings(f.run());
  const std::vector<uint8_t> file = f.bbs().ReadBytes("Zelkoran.Dat");
  ASSERT_EQ(file.size(), 410u);
  const auto& macros = f.run().pager.ChatMacros;
  EXPECT_EQ(macros[3], "VUNK rewls");
  EXPECT_EQ(macros[9], ".. (fading glimmerton music)..");
  for (std::size_t k = 0; k < kChatMacroCount; ++k) {
    EXPECT_EQ(SlotText(file, k), std::string(kDefaultChatMacros[k])) << k;
    EXPECT_EQ(macros[k], kDefaultChatMacros[k]) << k;
  }
  // The bytes after each macro's length are written as zeros.
  EXPECT_EQ(file[41 * 3 + 1 + 10], 0);
}

TEST(PagerSettings, AFortyCharacterMacroIsStoredWhole) {
  const std::string forty(40, 'x');
  PagerRun f;
  LoadPagerSettings(f.run());
  f.run().pager.ChatMacros[5] = forty;
  f.run().pager.ChatMacros[0] = "";
  SavePagerSettings(f.run());
  const std::vector<uint8_t> file = f.bbs().ReadBytes("Zelkoran.Dat");
  ASSERT_EQ(file.size(), 410u);
  EXPECT_EQ(file[41 * 5], 40);
  EXPECT_EQ(SlotText(file, 6), "all we need is weed..");  // the next slot is intact

  f.run().pager.ChatMacros = {};
  LoadPagerSettings(f.run());
  EXPECT_EQ(f.run().pager.ChatMacros[5], forty);
  EXPECT_EQ(f.run().pager.ChatMacros[0], "");
  EXPECT_EQ(f.run().pager.ChatMacros[4], "killing in the name");
}

TEST(PagerSettings, ReadingIgnoresTheBytesAfterEachLength) {
  PagerRun f;
  std::vector<uint8_t> file(410, '#');
  for (std::size_t k = 0; k < kChatMacroCount; ++k) file[41 * k] = 1;
  file[41 * 2] = 0;
  file[41 * 7] = 200;  // longer than a slot: the slot's 40 characters
  f.bbs().WriteBytes("ZELKORAN.DAT", file);  // names match without regard to case
  LoadPagerSettings(f.run());
  const auto& macros = f.run().pager.ChatMacros;
  EXPECT_EQ(macros[0], "#");
  EXPECT_EQ(macros[2], "");
  EXPECT_EQ(macros[7], std::string(40, '#'));
}

TEST(PagerSettings, TwoNodesShareTheFileAndTheLastSaveWins) {
  PagerRun node1;
  RunFixture node2;
  node2.run().pager.PagerConfig = node1.config();  // the same work directory
  node2.run().pager.PagerConfig.SetNodeCount(2);

  LoadPagerSettings(node1.run());
  LoadPagerSettings(node2.run());
  node1.run().pager.ChatMacros[1] = "from node one";
  SavePagerSettings(node1.run());
  // Node 2's chat is still on: it sees the change from its next load on.
  EXPECT_EQ(node2.run().pager.ChatMacros[1], ".. and love to you too ..");
  LoadPagerSettings(node2.run());
  EXPECT_EQ(node2.run().pager.ChatMacros[1], "from node one");

  // Node 2 ends a chat that changed another macro: its whole set is written.
  node1.run().pager.ChatMacros[1] = "lost";
  node2.run().pager.ChatMacros[2] = "from node two";
  SavePagerSettings(node2.run());
  LoadPagerSettings(node1.run());
  EXPECT_EQ(node1.run().pager.ChatMacros[1], "from node one");
  EXPECT_EQ(node1.run().pager.ChatMacros[2], "from node two");
  EXPECT_EQ(node1.bbs().Files(), (std::vector<std::string>{"Zelkoran.Dat"}));  // no temporary left
}

TEST(PagerSettings, FileFailuresEndTheRunWithTheErrorNumber) {
  {
    PagerRun f;
    f.bbs().WriteBytes("Zelkoran.Dat", std::vector<uint8_t>(409, 0));
    EXPECT_EQ(HaltCode([&] { LoadPagerSettings(f.run()); }), pc::kShortRecordExitCode);
  }
  {
    PagerRun f;
    f.run().pager.PagerConfig.SetWorkDirectory(f.bbs().path("missing"));
    EXPECT_EQ(HaltCode([&] { LoadPagerSettings(f.run()); }), pc::kDosPathNotFound);
    EXPECT_EQ(HaltCode([&] { SavePagerSettings(f.run()); }), pc::kDosPathNotFound);
  }
  {
    PagerRun f;
    LoadPagerSettings(f.run());
    f.pc().dos().set_write_limit_for_tests(100);
    f.run().pager.ChatMacros[0] = "changed";
    EXPECT_EQ(HaltCode([&] { SavePagerSettings(f.run()); }), pc::kDiskWriteError);
    // The old file is left whole.
    const std::vector<uint8_t> file = f.bbs().ReadBytes("Zelkoran.Dat");
    ASSERT_EQ(file.size(), 410u);
    EXPECT_EQ(SlotText(file, 0), "Peace brother!");
  }
}

}  // namespace
}  // namespace zk
