/*
 * Takes runs of the door through start-up, node status and shut-down against a temporary BBS
 * directory, and checks the exit code, the screen and the files left on disk. A test adjusts the
 * config and door records in TempBbs, writes them out, and then builds a DoorRun whose SYSTEM
 * variable points at that directory; the records must be on disk before start-up reads them.
 * StartUpCode turns the exception that ends a program into a number. LiveRun does all of this at
 * once for the tests that need a run already started.
 */
#include "door/door_lifecycle.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <random>

#include "app/startup.h"
#include "platform/text_ops.h"
#include "support/bbs_fixture.h"

namespace zk {
namespace {

using test::DoorRun;
using test::ScreenRow;
using test::TempBbs;

const char* const kFrame = "+-------------------------------------------------------------------------+";

// Goes through Text, which holds at most 255 characters, so it suits the short temporary paths
// here. The test with the very long SYSTEM path uses UpperString instead.
std::string Upper(std::string s) {
  return UpperStr(Text(s)).str();
}

// Runs start-up only; returns the exit code, or -1 when start-up went through.
int StartUpCode(DoorRun& d) {
  // Only a program halt is turned into a code; another exception passes through and fails the
  // test. A refusal can exit with 0, so success needs a value outside the exit codes, -1.
  try {
    StartUp(*d.run);
  } catch (const pc::ProgramHalt& h) {
    return h.code;
  }
  return -1;
}

// One command line and SYSTEM value that start-up must turn down, with the text expected in the
// error box.
struct Refusal {
  const char* name;
  std::vector<std::string> args;
  std::string system;   // "<dir>" stands for the BBS directory
  std::string message;  // "<dir>" likewise, upper-cased
};

// Node numbers run from 1 to 255. A leading blank and $ for hex are accepted, a trailing blank is
// not. The accepted ones are proved by the name in the message: " 7" and "$07" both get as far as
// looking for CONFIG.7, which does not exist here.
TEST(DoorInit, RefusalsShowTheErrorBoxAndExitZero) {
  const std::string invalid = "\xFE Invalid Node Number!";
  const std::vector<Refusal> cases = {
      {"no parameter", {}, "<dir>", "Usage  : DOORNAME <Node Number>"},
      {"zero", {"0"}, "<dir>", invalid},
      {"256", {"256"}, "<dir>", invalid},
      {"negative", {"-1"}, "<dir>", invalid},
      {"letters", {"abc"}, "<dir>", invalid},
      {"empty", {""}, "<dir>", invalid},
      {"trailing blank", {"7 "}, "<dir>", invalid},
      {"leading blank is node 7", {" 7"}, "<dir>", "\xFE File Not Found: <DIR>\\CONFIG.7"},
      {"hex is node 7", {"$07"}, "<dir>", "\xFE File Not Found: <DIR>\\CONFIG.7"},
      {"SYSTEM empty", {"1"}, "", ""},
      {"missing CONFIG, no closing separator", {"2"}, "<dir>", "\xFE File Not Found: <DIR>\\CONFIG.2"},
      {"missing CONFIG, closing backslash", {"2"}, "<dir>\\", "\xFE File Not Found: <DIR>\\CONFIG.2"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    TempBbs bbs;
    bbs.WriteConfig();
    bbs.WriteDoor();
    // Puts the temporary directory in place of the five-character mark, as it is for SYSTEM and in
    // capitals for the message. A string without a mark comes back unchanged.
    auto subst = [&](std::string s, bool upper) {
      std::string dir = upper ? Upper(bbs.dir().string()) : bbs.dir().string();
      for (const char* key : {"<dir>", "<DIR>"})
        if (auto p = s.find(key); p != std::string::npos) s.replace(p, 5, dir);
      return s;
    };
    std::string system = subst(c.system, false);
    std::string message = subst(c.message, true);
    DoorRun d(c.args, {{"SYSTEM", system}});
    auto before = bbs.Files();
    EXPECT_EQ(StartUpCode(d), 0);
    EXPECT_EQ(ScreenRow(*d.pc, 1).rfind("Zelkoran v1.0", 0), 0u) << ScreenRow(*d.pc, 1);
    EXPECT_EQ(ScreenRow(*d.pc, 2), kFrame);
    if (c.system.empty()) {
      EXPECT_EQ(ScreenRow(*d.pc, 3), "\xFE You Must have enviroment SYSTEM set to point to your bbs path!");
      EXPECT_EQ(ScreenRow(*d.pc, 4), "\xFE Example: SET SYSTEM=C:\\BBS\\");
    } else {
      // A row has 80 columns, and the path of the temporary directory can make the message longer,
      // so its start is compared.
      EXPECT_EQ(ScreenRow(*d.pc, 3), message.substr(0, 80));
    }
    // A refused run leaves the directory as it was, without even a lock file.
    EXPECT_EQ(bbs.Files(), before);
  }
}

// ZELKORAN_DRIVE_C maps drive C: onto the temporary directory, so DOS paths can be used as they
// would be typed. CONFIG is looked for in the SYSTEM directory, the door record in the config's
// WorkDirectory. The two parts therefore run in order: the second needs the CONFIG.3 that the
// first must not find.
TEST(DoorInit, MissingFilesNameTheUpperCasedDosPath) {
  TempBbs bbs;
  std::filesystem::create_directory(bbs.dir() / "bbs");
  // CONFIG.3 missing: the SYSTEM directory in capitals.
  {
    DoorRun d({"3"}, {{"SYSTEM", "c:\\bbs"}, {"ZELKORAN_DRIVE_C", bbs.dir().string()}});
    EXPECT_EQ(StartUpCode(d), 0);
    EXPECT_EQ(ScreenRow(*d.pc, 3), "\xFE File Not Found: C:\\BBS\\CONFIG.3");
  }
  // SXDOOR.3 missing: WorkDirectory in capitals.
  bbs.config.SetWorkDirectory("c:\\bbs\\work");
  std::filesystem::create_directory(bbs.dir() / "bbs" / "work");
  bbs.WriteConfig("bbs/CONFIG.3");
  {
    DoorRun d({"3"}, {{"SYSTEM", "c:\\bbs\\"}, {"ZELKORAN_DRIVE_C", bbs.dir().string()}});
    EXPECT_EQ(StartUpCode(d), 0);
    EXPECT_EQ(ScreenRow(*d.pc, 3), "\xFE File Not Found: C:\\BBS\\WORK\\SXDOOR.3");
  }
}

TEST(DoorInit, ANodeThatAnotherRunHoldsIsRefusedBeforeAnythingIsWritten) {
  TempBbs bbs;
  bbs.WriteConfig();
  bbs.WriteDoor();
  const std::string lock = (bbs.dir() / "zelkoran.1.lock").string();
  // Held in an optional so that the lock can be dropped in the middle of the test. This test
  // process is the holder, which is why the report further down names its own process number.
  std::optional<pc::FileLock> other(std::in_place);  // the run already on node 1
  long holder = 0;
  std::string err;
  ASSERT_EQ(other->Take(lock, holder, err), pc::FileLock::Result::Taken) << err;
  const std::string g = std::to_string(getpid());
  // The clearing of stale temporary files must come after the lock is taken. If it came before, a
  // refused run could delete a file that the holder is still writing.
  bbs.WriteBytes(".SXDOOR.1.999999.0.tmp", {'t'});  // what the other run may be writing
  DoorRun d({"1"}, {{"SYSTEM", bbs.dir().string()}});
  bool nodeTaken = false;
  d.run->context.NodeTakenStep = [&nodeTaken] { nodeTaken = true; };
  // A held node ends with exit code 1, unlike the refusals above, and the step that follows taking
  // the node is not run.
  EXPECT_EQ(StartUpCode(d), 1);
  EXPECT_FALSE(nodeTaken);
  ASSERT_FALSE(d.pc->reports().empty());
  EXPECT_EQ(d.pc->reports().back(), "zelkoran: node 1 is in use by process " + g + " (" + lock + ")");
  EXPECT_EQ(bbs.Files(),
            (std::vector<std::string>{".SXDOOR.1.999999.0.tmp", "CONFIG.1", "SXDOOR.1", "zelkoran.1.lock"}));

  // Once the other run is gone, the node is this run's.
  other.reset();
  DoorRun again({"1"}, {{"SYSTEM", bbs.dir().string()}});
  again.run->context.NodeTakenStep = [&nodeTaken] { nodeTaken = true; };
  EXPECT_EQ(StartUpCode(again), -1);
  EXPECT_TRUE(nodeTaken);
  EXPECT_TRUE(again.run->door.NodeLock.held());
}

// The record has 1453 bytes, and reading fewer ends the run. The lock file is there afterwards,
// which shows that the node is locked before the door record is read.
TEST(DoorInit, ShortOrUnreadableRecordIsARunTimeError) {
  TempBbs bbs;
  bbs.WriteConfig();
  bbs.WriteBytes("SXDOOR.1", std::vector<uint8_t>(1452, 0));  // one byte short
  DoorRun d({"1"}, {{"SYSTEM", bbs.dir().string()}});
  EXPECT_EQ(StartUpCode(d), pc::kShortRecordExitCode);
  EXPECT_EQ(bbs.Files(), (std::vector<std::string>{"CONFIG.1", "SXDOOR.1", "zelkoran.1.lock"}));
}

// SYSTEM is taken whole, however long (Linux BBS paths often pass DOS's
// 80 characters, and a path built from it may pass a text's 255), and so
// is every message that names a path built from it.
TEST(DoorInit, TakesSystemWhole) {
  TempBbs bbs;
  // Three names of 100 characters make a path of more than 300, beyond both limits. It is tried
  // with and without a closing separator.
  const std::filesystem::path deep =
      bbs.dir() / std::string(100, 'a') / std::string(100, 'b') / std::string(100, 'c');
  std::filesystem::create_directories(deep);
  bbs.WriteConfig((std::filesystem::relative(deep, bbs.dir()) / "CONFIG.1").string());
  bbs.WriteDoor();
  for (const std::string& system : {deep.string(), deep.string() + "/"}) {
    DoorRun d({"1"}, {{"SYSTEM", system}});
    ASSERT_EQ(StartUpCode(d), -1) << system.size();
    EXPECT_EQ(d.run->door.DoorConfig.bytes, bbs.config.bytes);
  }
  DoorRun missing({"2"}, {{"SYSTEM", deep.string()}});
  EXPECT_EQ(StartUpCode(missing), 0);
  ASSERT_FALSE(missing.pc->reports().empty());
  // Checked in the reports, which hold the message whole; a screen row would show no more than 80
  // columns of it.
  EXPECT_EQ(missing.pc->reports().back(), "\xFE File Not Found: " + UpperString(deep.string()) + "\\CONFIG.2");
}

// CONFIG.<node> is only read: a read-only one starts the run. The node's
// records lose the temporary files of rewrites whose writer is gone.
TEST(DoorInit, ReadsAReadOnlyConfigAndClearsTheNodesStaleTemporaries) {
  TempBbs bbs;
  bbs.WriteConfig();
  bbs.WriteDoor();
  std::filesystem::permissions(bbs.path("CONFIG.1"), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::group_read |
                                                         std::filesystem::perms::others_read);
  // A child that exits at once supplies a process number that is known to be unused. _exit keeps
  // it from running the test program's own clean-up, and waitpid is needed because a child not yet
  // waited for still counts as an existing process.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string g = std::to_string(gone);
  for (const std::string& name : {".SXDOOR.1." + g + ".0.tmp", ".NODE.1." + g + ".3.tmp", ".SXDOOR.2." + g + ".0.tmp"})
    bbs.WriteBytes(name, {'t'});
  DoorRun d({"1"}, {{"SYSTEM", bbs.dir().string()}});
  ASSERT_EQ(StartUpCode(d), -1);
  EXPECT_EQ(d.run->door.DoorConfig.bytes, bbs.config.bytes);
  // Both files of node 1 are gone. The one of node 2 stays although its writer is gone too, since
  // this run holds the lock of node 1 alone.
  EXPECT_EQ(bbs.Files(), (std::vector<std::string>{".SXDOOR.2." + g + ".0.tmp", "CONFIG.1", "SXDOOR.1",
                                                   "zelkoran.1.lock"}));
}

// The status line takes the two top rows, so the window begins at row 3. The run's own cursor
// fields count in screen rows while the console counts from the top of the window: 10 - 3 + 1 = 8.
TEST(DoorInit, LocalRunReadsRecordsAndSetsUpTheScreen) {
  TempBbs bbs;
  bbs.door.SetGraphicsText("ANS");
  bbs.WriteConfig();
  bbs.WriteDoor();
  DoorRun d({"$01"}, {{"SYSTEM", bbs.dir().string()}});
  d.pc->console().GotoXY(5, 10);  // where DOS left the cursor
  ASSERT_EQ(StartUpCode(d), -1);
  zk::Run& r = *d.run;
  EXPECT_EQ(r.door.Node, 1);
  EXPECT_EQ(r.door.DoorConfig.bytes, bbs.config.bytes);
  EXPECT_EQ(r.door.DoorInfo.bytes, bbs.door.bytes);
  EXPECT_EQ(r.term.GraphicsMode, "ANS");
  EXPECT_EQ(r.term.CursorCol, 5);
  EXPECT_EQ(r.term.CursorRow, 10);
  EXPECT_EQ(r.term.ScreenRows, 25);
  EXPECT_EQ(r.pc.console().windTop(), 3);
  EXPECT_EQ(r.pc.console().windBottom(), 25);
  // The cursor stays where it was on the screen: window row 8 is screen row 10.
  EXPECT_EQ(r.pc.console().WhereX(), 5);
  EXPECT_EQ(r.pc.console().WhereY(), 8);
  // The clock stands still while DoorInit runs: all three readings are now.
  const auto now = static_cast<int32_t>(r.pc.ReadTickCount());
  // The clock must not start near zero, or tick fields that were never set would pass the three
  // checks below.
  EXPECT_GE(now, 1000);
  EXPECT_EQ(r.term.StatusTick, now);
  EXPECT_EQ(r.term.LastKeyTick, now);
  EXPECT_EQ(r.term.RunStartTick, now);
  EXPECT_EQ(bbs.Files(), (std::vector<std::string>{"CONFIG.1", "SXDOOR.1", "zelkoran.1.lock"}));
}

// The window starts at row 1, so screen and window rows are the same. The graphics text RIP gives
// the plain ASC mode.
TEST(DoorInit, WithoutStatusLineTheWholeScreenIsTheWindow) {
  TempBbs bbs;
  bbs.door.SetStatusLineOn(0);
  bbs.door.SetGraphicsText("RIP");
  bbs.WriteConfig();
  bbs.WriteDoor();
  DoorRun d({"1"}, {{"SYSTEM", bbs.dir().string() + "/"}});
  d.pc->console().GotoXY(5, 10);
  ASSERT_EQ(StartUpCode(d), -1);
  EXPECT_EQ(d.run->term.GraphicsMode, "ASC");
  EXPECT_EQ(d.pc->console().windTop(), 1);
  // Up one row and a line end: the start of the row it stood on.
  EXPECT_EQ(d.pc->console().WhereX(), 1);
  EXPECT_EQ(d.pc->console().WhereY(), 10);
}

// Appending follows the DOS rule for text files: a Ctrl-Z in the last 128 bytes ends the text.
// With 300 bytes that stretch starts at 172, so the marks at 250 and 260 count and the file is cut
// at the first of them. The mark at 100 lies before it and is kept as text.
TEST(DoorInit, CaptureFileIsCreatedOrAppendedTo) {
  auto bytes = [](std::string s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  std::string marked(300, 'x');
  marked[250] = marked[260] = '\x1A';  // a Ctrl-Z mark in the last 128 bytes
  std::string early(300, 'y');
  early[100] = '\x1A';  // one before them is text
  struct Case {
    const char* name;
    bool exists;
    std::string before, written, after;
  } cases[] = {
      {"no file: created", false, "", "first line\r\n", "first line\r\n"},
      {"old file: appended", true, "old\r\n", "new", "old\r\nnew"},
      {"Ctrl-Z near the end: cut there", true, marked, "ab", std::string(250, 'x') + "ab"},
      {"Ctrl-Z further back: kept", true, early, "z", early + "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBbs bbs;
    bbs.door.SetCaptureOn(1);
    bbs.WriteConfig();
    bbs.WriteDoor();
    if (c.exists) bbs.WriteBytes("SXCAP1.CAP", bytes(c.before));
    DoorRun d({"1"}, {{"SYSTEM", bbs.dir().string()}});
    ASSERT_EQ(StartUpCode(d), -1);
    ASSERT_TRUE(d.run->door.Capture.IsOpen());
    d.run->door.Capture.Write(*d.pc, c.written);
    d.run->door.Capture.Close(*d.pc);
    EXPECT_EQ(bbs.ReadBytes("SXCAP1.CAP"), bytes(c.after));
  }
}

// A line end sends out what has been written so far, so a run that breaks off loses at most the
// unfinished line. The first write has 7 bytes, of which 5 reach the disk; closing adds the rest,
// and 7 + 600 makes 607.
TEST(CaptureFile, EveryLineReachesTheFileAtItsEnd) {
  TempBbs bbs;
  DoorRun d({"1"}, {});
  CaptureFile f;
  f.Create(*d.pc, bbs.path("cap.txt"));
  f.Write(*d.pc, "one\r\ntw");
  EXPECT_EQ(bbs.ReadBytes("cap.txt").size(), 5u);  // "tw" still buffered
  f.Write(*d.pc, std::string(600, 'o'));           // a long line goes out as the buffer fills
  EXPECT_GE(bbs.ReadBytes("cap.txt").size(), 5u + 256u);
  f.Close(*d.pc);
  EXPECT_EQ(bbs.ReadBytes("cap.txt").size(), 607u);
}

// Opening gives the DOS error back and leaves the file closed; at start-up
// a capture file that cannot be opened is the run-time error of that number.
TEST(CaptureFile, AFailedOpenIsAnErrorAndARunTimeErrorAtStartUp) {
  DoorRun d({"1"}, {});
  CaptureFile f;
  EXPECT_EQ(f.Create(*d.pc, "/nonexistent-dir-zk/cap.txt"), pc::kDosPathNotFound);
  EXPECT_EQ(f.Append(*d.pc, "/nonexistent-dir-zk/cap.txt"), pc::kDosPathNotFound);
  EXPECT_FALSE(f.IsOpen());

  TempBbs bbs;
  bbs.door.SetCaptureOn(1);
  bbs.config.SetCaptureDirectory(bbs.path("missing"));
  bbs.WriteConfig();
  bbs.WriteDoor();
  DoorRun start({"1"}, {{"SYSTEM", bbs.dir().string()}});
  EXPECT_EQ(StartUpCode(start), pc::kDosPathNotFound);
}

// A run that has gone through start-up on node 1, with its directory. The directory is declared
// first and so is destroyed last, after the run that has files open in it. The adjust function
// changes the records before they are written; being a plain function pointer, it takes a lambda
// without captures.
struct LiveRun {
  TempBbs bbs;
  std::unique_ptr<DoorRun> d;
  explicit LiveRun(void (*adjust)(TempBbs&) = nullptr) {
    if (adjust) adjust(bbs);
    bbs.WriteConfig();
    bbs.WriteDoor();
    d = std::make_unique<DoorRun>(std::vector<std::string>{"1"},
                                  std::map<std::string, std::string>{{"SYSTEM", bbs.dir().string()}});
    // Thrown because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    if (StartUpCode(*d) != -1) throw std::runtime_error("start-up refused");
  }
  zk::Run& r() { return *d->run; }
};

// The door record is filled with random bytes from a fixed seed, so a field copied from the wrong
// place shows up, and does so the same way on each run. The fields that steer start-up and those
// that reach the node record are then set to known values.
TEST(WriteNodeStatus, BuildsTheNodeRecordFieldByField) {
  LiveRun live([](TempBbs& b) {
    std::mt19937 gen(11);
    DoorRecord noise;
    for (auto& x : noise.bytes) x = static_cast<uint8_t>(gen());
    noise.SetLocalMode(1);
    noise.SetCaptureOn(0);
    noise.SetStatusLineOn(0);
    noise.SetUserName("Oskar Brand");
    noise.SetUserLocation("123456789012345678901234567890");  // exactly 30
    noise.SetBaudRate(0x01020304);
    noise.SetSecondsLeft(-7);
    noise.SetNodeCopyA(0x11223344);
    noise.SetNodeCopyB(0x55667788);
    noise.SetNodeCopyC(0x99);
    noise.SetNodeCopyD(0xAA);
    b.door = noise;
  });
  live.bbs.WriteBytes("NODE.1", std::vector<uint8_t>(500, 0xEE));  // replaced, not appended to
  live.r().pc.manualClock()->AdvanceTicks(5000);  // the allowance is copied, not the time left
  WriteNodeStatus(live.r(), 33, "ZELKORAN v1.0 and more text");
  std::vector<uint8_t> n = live.bbs.ReadBytes("NODE.1");
  ASSERT_EQ(n.size(), 106u);
  std::vector<uint8_t> expected(106, 0);
  // Writes a length byte and then the characters. A field has room for its longest text and that
  // byte: 31 bytes for the name and the location, 21 for the status text.
  auto put = [&](std::size_t off, std::string_view s) {
    expected[off] = static_cast<uint8_t>(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) expected[off + 1 + i] = static_cast<uint8_t>(s[i]);
  };
  // Numbers are stored with the lowest byte first: 0x01020304 becomes 04 03 02 01, and -7 becomes
  // F9 FF FF FF.
  auto put32 = [&](std::size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) expected[off + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, "Oskar Brand");  // bytes after the shorter name stay zero
  put(31, "123456789012345678901234567890");
  put32(62, 0x01020304);
  put32(66, 0x01020304);
  expected[70] = 0x99;
  expected[71] = 33;
  put(72, "ZELKORAN v1.0 and mo");  // cut to 20
  put32(93, static_cast<uint32_t>(-7));
  // The two copies change places on the way: B goes to offset 97 and A to 101.
  put32(97, 0x55667788);
  put32(101, 0x11223344);
  expected[105] = 0xAA;
  EXPECT_EQ(n, expected);
}

TEST(WriteNodeStatus, MissingWorkDirectoryIsARunTimeError) {
  LiveRun live;
  // Changed in memory once start-up is over, which works because the path is built from the config
  // at each call.
  live.r().door.DoorConfig.SetWorkDirectory(live.bbs.path("no-such-dir"));
  try {
    WriteNodeStatus(live.r(), 17, "");
    FAIL() << "no error";
  } catch (const pc::ProgramHalt& h) {
    EXPECT_EQ(h.code, pc::kDosPathNotFound);
  }
}

// Of the 600 seconds, 60 whole ones have passed, so 540 are written. The record is saved from
// memory, so the flag changed during the run goes with it, while the random bytes elsewhere must
// come back exactly as they were read.
TEST(DoorDone, WritesTheTimeLeftBackAndKeepsEveryOtherByte) {
  LiveRun live([](TempBbs& b) {
    std::mt19937 gen(5);
    for (auto& x : b.door.bytes) x = static_cast<uint8_t>(gen());
    b.door.SetLocalMode(1);
    b.door.SetCaptureOn(1);
    b.door.SetStatusLineOn(0);
    b.door.SetSecondsLeft(600);
    b.door.SetUploadBytes(2147483647.0);
  });
  const DoorRecord original = live.bbs.door;
  live.r().pc.manualClock()->AdvanceTicks(1100);  // 60.4 seconds
  live.r().door.DoorInfo.ToggleSysopAvailable();  // a sysop key changed a flag
  live.r().door.Capture.Write(live.r().pc, "bye");
  DoorDone(live.r());
  EXPECT_FALSE(live.r().door.Capture.IsOpen());
  EXPECT_EQ(live.bbs.ReadBytes("SXCAP1.CAP").size(), 3u);
  std::vector<uint8_t> written = live.bbs.ReadBytes("SXDOOR.1");
  DoorRecord expected = original;
  expected.SetSecondsLeft(540);
  // The flag started from a random byte, so the expected record is toggled in the same way and not
  // set to a fixed value.
  expected.ToggleSysopAvailable();
  // The size must be right before the loop, which indexes into what was read. Comparing byte by
  // byte lets a failure name the offset.
  ASSERT_EQ(written.size(), DoorRecord::kSize);
  for (std::size_t i = 0; i < DoorRecord::kSize; ++i)
    EXPECT_EQ(written[i], expected.bytes[i]) << "byte " << i;
  EXPECT_FALSE(live.bbs.Exists("dooredit.1"));
}

}  // namespace
}  // namespace zk
