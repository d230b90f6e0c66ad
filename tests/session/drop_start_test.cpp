/*
 * Covers the way from a parsed drop file to a door start and back to disk. BuildDropStart merges
 * the drop file, the settings and the command-line time into the config and info records,
 * DropFileNode takes the node or explains why it can't, and WriteBackDropFile stores the new level
 * and time at the end. The tests mostly pin down which source wins when several give the same
 * value.
 */
#include "session/drop_start.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/pc.h"

namespace zk {
namespace {

// A record as the parser would leave it, with no text behind it. The unit of timeLeft is open
// here: the settings decide between minutes and seconds.
DropFile Door32(int32_t timeLeft) {
  DropFile f;
  f.format = DropFormat::Door32;
  f.realName = "Oskar Brand";
  f.alias = "oskar";
  f.timeLeft = timeLeft;
  f.security = 40;
  f.baud = 38400;
  f.ansi = true;
  f.node = 2;
  return f;
}

TEST(DropStart, RecordsFromTheDropFileAndTheSettings) {
  DoorSettings s;
  s.workDirectory = "/srv/door";
  // The settings give only a work directory, so the rest shows the fallbacks: the capture
  // directory follows the work directory, the sysop gets the default name and 45 counts as
  // minutes, 2700 seconds.
  DropStart d = BuildDropStart(Door32(45), s, {}, 2, false);
  EXPECT_EQ(d.config.SysopName(), kDefaultSysopName);
  EXPECT_EQ(d.config.WorkDirectory(), "/srv/door");
  EXPECT_EQ(d.config.CaptureDirectory(), "/srv/door");
  EXPECT_EQ(d.config.ComPort(), 1);
  EXPECT_EQ(d.config.NodeCount(), 2);
  EXPECT_EQ(d.info.UserName(), "Oskar Brand");
  EXPECT_EQ(d.info.SecurityLevel(), 40);
  EXPECT_EQ(d.info.SecondsLeft(), 45 * 60);
  EXPECT_EQ(d.info.GraphicsText(), "ANS");
  EXPECT_EQ(d.info.PageLength(), kDropPageLength);
  EXPECT_EQ(d.info.BaudRate(), 38400);
  EXPECT_TRUE(d.info.SysopAvailableOn());
  EXPECT_TRUE(d.info.StatusLineOnOn());
  EXPECT_FALSE(d.info.LocalModeOn());

  // Line 9 in seconds where the settings say so; --minutes and --seconds
  // over both; the alias; the sysop's name from the settings over the
  // drop file's.
  s.door32Seconds = true;
  s.useAlias = true;
  s.sysopName = "Marta Vell";
  s.nodeCount = 8;
  s.sysopAvailable = false;
  DropFile f = Door32(546);
  f.sysopName = "SYSOP";
  d = BuildDropStart(f, s, {}, 2, true);
  EXPECT_EQ(d.info.SecondsLeft(), 546);
  EXPECT_EQ(d.info.UserName(), "oskar");
  EXPECT_EQ(d.config.SysopName(), "Marta Vell");
  EXPECT_EQ(d.config.NodeCount(), 8);
  EXPECT_FALSE(d.info.SysopAvailableOn());
  EXPECT_TRUE(d.info.LocalModeOn());
  // A time from the command line replaces the drop file's 546 and ignores door32Seconds: 3 minutes
  // are 180 seconds.
  EXPECT_EQ(BuildDropStart(f, s, {.minutes = 3, .seconds = {}}, 2, false).info.SecondsLeft(), 180);
  EXPECT_EQ(BuildDropStart(f, s, {.minutes = {}, .seconds = 77}, 2, false).info.SecondsLeft(), 77);
  // Read as minutes, this value times 60 does not fit in 32 bits; the result has to stop at
  // INT32_MAX and not wrap to a negative time.
  EXPECT_EQ(BuildDropStart(Door32(INT32_MAX), DoorSettings{}, {}, 2, false).info.SecondsLeft(), INT32_MAX);
}

TEST(DropStart, NodeOfTheDropFileMustBeANode) {
  DropFile f = Door32(1);
  int node = 0;
  std::string err;
  EXPECT_TRUE(DropFileNode("door32.sys", f, node, err));
  EXPECT_EQ(node, 2);
  f.node = 0;
  // The message quotes nodeLine, so it must be set along with the bad node.
  f.nodeLine = 11;
  EXPECT_FALSE(DropFileNode("door32.sys", f, node, err));
  EXPECT_EQ(err, "door32.sys: line 11: node number 0 is not 1 to 255");
}

TEST(DropStart, DorInfoGivesMinutesAndItsNodeFromTheName) {
  DropFile f;
  f.format = DropFormat::DorInfo;
  f.timeLeft = 45;
  f.bbsName = "Fog BBS";
  EXPECT_EQ(BuildDropStart(f, DoorSettings{}, {}, 1, false).info.SecondsLeft(), 45 * 60);
  DoorSettings seconds;
  seconds.door32Seconds = true;  // a DOOR32.SYS setting only
  EXPECT_EQ(BuildDropStart(f, seconds, {}, 1, false).info.SecondsLeft(), 45 * 60);
  EXPECT_EQ(BuildDropStart(f, DoorSettings{}, {}, 1, false).settings.bbsName, "Fog BBS");
  // The BBS name in the settings wins; the one from the file only fills a gap.
  DoorSettings named;
  named.bbsName = "Mine";
  EXPECT_EQ(BuildDropStart(f, named, {}, 1, false).settings.bbsName, "Mine");

  int node = 0;
  std::string err;
  f.node = 3;  // DORINFO3.DEF
  EXPECT_TRUE(DropFileNode("DORINFO3.DEF", f, node, err));
  EXPECT_EQ(node, 3);
  // A DORINFO has no nodeLine, so the messages speak of the file name. 0 stands for a name without
  // a number, while 300 was read but is out of range.
  f.node = 0;
  EXPECT_FALSE(DropFileNode("DORINFO.DEF", f, node, err));
  EXPECT_EQ(err, "DORINFO.DEF: a DORINFO.DEF names no node: give NODE after the options");
  f.node = 300;
  EXPECT_FALSE(DropFileNode("DORINFO300.DEF", f, node, err));
  EXPECT_EQ(err, "DORINFO300.DEF: node number 300 of the name is not 1 to 255");
}

// Binary mode keeps CR and LF as they are for an exact comparison. A file that can't be opened
// reads as an empty string.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(DropStart, WriteBackRewritesDoorSysOnlyAndKeepsItsMode) {
  // The process id in the name keeps test runs at the same time out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("zk-drop-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  pc::PcOptions o;
  o.clock = std::make_unique<pc::ManualClock>();
  o.useProcessEnvironment = false;
  pc::Pc pc(std::move(o));

  std::string doorSys;
  for (int k = 1; k <= kDoorSysLines; ++k)
    doorSys += (k == 1 ? "COM1:" : k == 20 ? "GR" : "7") + std::string("\r\n");
  DropStart d;
  d.path = (dir / "DOOR.SYS").string();
  d.content = doorSys;
  d.file.format = DropFormat::DoorSys;
  std::ofstream(d.path, std::ios::binary) << doorSys;
  // The mode is narrowed before the write-back, so the check below can tell a kept mode from the
  // default of a newly made file.
  std::filesystem::permissions(d.path,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  WriteBackDropFile(pc, d, 90, 125);
  EXPECT_EQ(ReadAll(d.path), DoorSysWithChanges(doorSys, 90, 125));
  EXPECT_EQ(std::filesystem::status(d.path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temporary left

  d.path = (dir / "door32.sys").string();
  // Only the path and the format change; d.content still holds the DOOR.SYS text, so a write by
  // mistake would show up in this file.
  d.file.format = DropFormat::Door32;
  std::ofstream(d.path, std::ios::binary) << "2\r\n";
  WriteBackDropFile(pc, d, 90, 125);
  EXPECT_EQ(ReadAll(d.path), "2\r\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zk
