/*
 * Runs the whole door program against BBS directories on disk and checks the exit code, the screen
 * and the files left behind. A test adjusts the records in a FlowBbs, calls Write to put them on
 * disk, and starts the program with its arguments and with keys typed ahead. The expected door
 * edit is a copy of the input record with just the changed flags set, so comparing raw bytes also
 * shows that the rest passed through untouched.
 */
#include "app/program_flow.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "app/startup.h"
#include "support/bbs_fixture.h"

namespace zk {
namespace {

using test::DoorRun;
using test::ScreenText;
using test::TempBbs;

// Gives the record in the type ReadBytes returns, so one EXPECT_EQ compares both size and
// contents.
std::vector<uint8_t> Bytes(const DoorRecord& d) {
  return {d.bytes.begin(), d.bytes.end()};
}

// A sample BBS whose caller record carries noise in every reserved byte.
struct FlowBbs : TempBbs {
  FlowBbs() {
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 gen(21);
    DoorRecord noisy;
    for (auto& b : noisy.bytes) b = static_cast<uint8_t>(gen());
    // Puts the sample value of each listed field back over the noise, which leaves random bytes
    // only outside those fields.
    for (const FieldInfo& f : DoorRecord::Fields())
      std::copy_n(door.bytes.begin() + f.offset, f.width, noisy.bytes.begin() + f.offset);
    // Starts at 0 so that the 1 expected after a chat can only come from the run.
    noisy.SetChattedWithSysop(0);
    door = noisy;
  }
  void Write(const std::string& node = "1") {
    WriteConfig("CONFIG." + node);
    WriteDoor("SXDOOR." + node);
  }
};

int RunDoor(FlowBbs& bbs, std::vector<std::string> args, std::string* screen = nullptr,
            const std::string& systemSuffix = "", const std::string& keys = "") {
  DoorRun d(std::move(args), {{"SYSTEM", bbs.dir().string() + systemSuffix}});
  // Keys are queued before the start because RunProgram returns only when the run is over; the
  // program finds them waiting when it reads the keyboard.
  for (char c : keys) d.pc->PushKey(pc::KeyWord(0, static_cast<uint8_t>(c)));
  int code = RunProgram(*d.run);
  if (screen) *screen = ScreenText(*d.pc);
  return code;
}

TEST(ProgramFlow, PageModeWithSysopAwayEndsWithZeroAndDoorEdit) {
  // None of these is exactly "1", so each selects page mode, even "01" and " 1", which have the
  // value one as numbers.
  for (const char* mode : {"", "01", " 1", "x"}) {
    SCOPED_TRACE(mode);
    FlowBbs bbs;
    bbs.door.SetSysopAvailable(0);
    bbs.door.SetPagedSysop(0);
    bbs.door.SetPageActive(0);
    bbs.Write();
    std::string screen;
    EXPECT_EQ(RunDoor(bbs, {"1", mode}, &screen), 0);
    EXPECT_NE(screen.find("Marta Vell doesn't seem to be present"), std::string::npos) << screen;

    ASSERT_EQ(bbs.ReadBytes("NODE.1").size(), NodeRecord::kSize);
    NodeRecord node = bbs.ReadRecordFile<NodeRecord>("NODE.1");
    EXPECT_EQ(node.Activity(), 33);
    EXPECT_EQ(node.ActivityText(), "ZELKORAN v1.0");

    DoorRecord expected = bbs.door;
    // A page nobody answers leaves both flags at 1; after an answered page PageActive is back at
    // 0.
    expected.SetPagedSysop(1);
    expected.SetPageActive(1);
    EXPECT_EQ(bbs.ReadBytes("dooredit.1"), Bytes(expected));
    EXPECT_EQ(bbs.ReadBytes("SXDOOR.1"), Bytes(bbs.door));  // left as the BBS wrote it
  }
}

TEST(ProgramFlow, SystemWithClosingBackslashNamesTheSameFiles) {
  FlowBbs bbs;
  bbs.Write();
  EXPECT_EQ(RunDoor(bbs, {"1"}, nullptr, "\\"), 0);
  EXPECT_TRUE(bbs.Exists("dooredit.1"));
}

TEST(ProgramFlow, EmptySysopNameStillGivesTheLine) {
  FlowBbs bbs;
  bbs.config.SetSysopName("");
  bbs.Write();
  std::string screen;
  EXPECT_EQ(RunDoor(bbs, {"1"}, &screen), 0);
  // The search starts at the line break, which proves that nothing stands before the blank that
  // follows the empty name.
  EXPECT_NE(screen.find("\n doesn't seem to be present"), std::string::npos) << screen;
}

TEST(ProgramFlow, DirectChatModeEndsWithHundred) {
  FlowBbs bbs;
  bbs.door.SetPagedSysop(0);
  // 5 is neither the 0 nor the 1 that page mode leaves here, so finding it again shows that direct
  // chat did not touch the field.
  bbs.door.SetPageActive(5);
  bbs.Write();
  EXPECT_EQ(RunDoor(bbs, {"1", "1"}, nullptr, "", "\x1b"), kExitDirectChat);  // Esc ends the chat
  ASSERT_EQ(bbs.ReadBytes("NODE.1").size(), NodeRecord::kSize);
  NodeRecord node = bbs.ReadRecordFile<NodeRecord>("NODE.1");
  EXPECT_EQ(node.Activity(), 17);
  EXPECT_EQ(node.ActivityText(), "");
  DoorRecord expected = bbs.door;  // PagedSysop and PageActive as the BBS passed them
  expected.SetChattedWithSysop(1);
  EXPECT_EQ(bbs.ReadBytes("dooredit.1"), Bytes(expected));
}

TEST(ProgramFlow, NodeTextAsTypedNamesThePagerFiles) {
  // DoorInit reads CONFIG.1 and SXDOOR.1 for "01"; the pager looks for
  // Config.01 and stops with file not found.
  FlowBbs bbs;
  bbs.Write();
  EXPECT_EQ(RunDoor(bbs, {"01"}), pc::kDosFileNotFound);
  // The run stops before its first write: neither a node file nor a door edit exists under either
  // spelling of the node.
  EXPECT_FALSE(bbs.Exists("NODE.1"));
  EXPECT_FALSE(bbs.Exists("dooredit.1"));
  EXPECT_FALSE(bbs.Exists("dooredit.01"));
}

TEST(ProgramFlow, UnwritableNodeFileEndsWithTheDosError) {
  FlowBbs bbs;
  bbs.Write();
  std::filesystem::create_directory(bbs.dir() / "NODE.1");  // cannot be replaced by a file
  EXPECT_EQ(RunDoor(bbs, {"1"}), pc::kDosAccessDenied);
  // The node file is written before the door edit, so the failure there leaves no edit behind.
  EXPECT_FALSE(bbs.Exists("dooredit.1"));
}

TEST(ProgramFlow, CaptureIsClosedWithItsTextAtTheEnd) {
  FlowBbs bbs;
  bbs.door.SetCaptureOn(1);
  bbs.Write();
  EXPECT_EQ(RunDoor(bbs, {"1"}), 0);
  std::vector<uint8_t> cap = bbs.ReadBytes("SXCAP1.CAP");
  std::string text(cap.begin(), cap.end());
  EXPECT_NE(text.find("Marta Vell doesn't seem to be present\r\n"), std::string::npos) << text;
}

TEST(ProgramFlow, DirectChatRandomColoursRepeatFromRunToRun) {
  // Direct-chat mode leaves the generator unseeded: random colours, turned
  // on from the sysop's menu, run the same sequence on every run.
  auto run = [](uint32_t startTicks) {
    FlowBbs bbs;
    bbs.door.SetCaptureOn(1);
    bbs.Write();
    DoorRun d({"1", "1"}, {{"SYSTEM", bbs.dir().string()}}, startTicks);
    // The literal is split because a hex escape takes in every hex digit that follows: "\x01c"
    // would be the single character 0x1C instead of Ctrl-A and c.
    for (char c : std::string("\x01" "cr\r" "abcdefghijkl\x1b")) d.pc->PushKey(pc::KeyWord(0, static_cast<uint8_t>(c)));
    EXPECT_EQ(RunProgram(*d.run), kExitDirectChat);
    std::vector<uint8_t> cap = bbs.ReadBytes("SXCAP1.CAP");
    return std::string(cap.begin(), cap.end());
  };
  const std::string first = run(1000);
  const std::size_t from = first.find("Randomcolors turned ON.");
  ASSERT_NE(from, std::string::npos) << first;
  // The runs start at different tick counts, so a generator seeded from the clock would be
  // expected to give other colours.
  EXPECT_EQ(run(700000), first);  // another time of day, the same colours
  std::set<std::string> colours;
  // Collects the distinct escape codes sent after the switch, each cut off before its closing m.
  // Two equal runs could also come from one constant colour; five or more different codes rule
  // that out.
  for (std::size_t at = first.find("\x1b[", from); at != std::string::npos; at = first.find("\x1b[", at + 1))
    colours.insert(first.substr(at, first.find('m', at) - at));
  EXPECT_GE(colours.size(), 5u) << first;
}

TEST(ProgramFlow, AnsweredPageChatsAndHandsTheFlagsBack) {
  FlowBbs bbs;
  bbs.door.SetSysopAvailable(1);
  bbs.door.SetPagedSysop(0);
  bbs.door.SetPageActive(0);
  bbs.Write();
  // Enter ends the reason, the space bar answers, Esc ends the chat.
  std::string screen;
  EXPECT_EQ(RunDoor(bbs, {"1"}, &screen, "", "\r \x1b"), kExitPageMode);
  EXPECT_NE(screen.find("Marta Vell is here to chat with you!"), std::string::npos) << screen;
  EXPECT_NE(screen.find("We will meet again Oskar Brand"), std::string::npos) << screen;
  EXPECT_EQ(bbs.ReadRecordFile<NodeRecord>("NODE.1").Activity(), 17);
  DoorRecord expected = bbs.door;
  expected.SetPagedSysop(1);
  expected.SetPageActive(0);
  expected.SetChattedWithSysop(1);
  EXPECT_EQ(bbs.ReadBytes("dooredit.1"), Bytes(expected));
  // The chat loads and saves its macros through this file, so it exists after the run although the
  // test never wrote it.
  EXPECT_TRUE(bbs.Exists("Zelkoran.Dat"));
}

}  // namespace
}  // namespace zk
