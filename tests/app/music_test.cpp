#include "app/music.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/run.h"
#include "host/audio/audio.h"
#include "support/wav_file.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHeaderBytes = 128 * 12 + 51;
constexpr std::size_t kPatternBytes = 64 * 9 * 2;
constexpr double kSamplesPerTick = 44100.0 * 65536.0 / 1193180.0;
constexpr uint8_t kNoteA = 57;                        // block 4, F-number 577
constexpr double kNoteAHz = 577 * 49716.0 / 65536.0;  // about 437.7 Hz

// A one-pattern HSC song: instrument 0 a plain sine (the modulator turned
// all the way down), channel 0 striking `note` on the first row and holding it.
std::vector<uint8_t> SineSong(uint8_t note = kNoteA) {
  std::vector<uint8_t> s(kHeaderBytes + kPatternBytes, 0);
  const uint8_t sine[12] = {0x21, 0x21, 0x00, 0x3F, 0xF0, 0xF0, 0x05, 0x05, 0x00, 0x00, 0x00, 0x00};
  std::copy(std::begin(sine), std::end(sine), s.begin());
  std::fill(s.begin() + 128 * 12 + 1, s.begin() + kHeaderBytes, 0xFF);  // orders: pattern 0, end
  s[kHeaderBytes] = note;                                               // row 0, channel 0
  return s;
}

struct Counter {
  int ticks = 0;
  static void Hook(void* c) { ++static_cast<Counter*>(c)->ticks; }
  pc::Isr isr() { return pc::Isr{&Hook, this}; }
};

class MusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zk-music-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    Make(pc::kDefaultFreeMemory);
  }
  void TearDown() override {
    run.reset();
    pc.reset();
    fs::remove_all(dir_);
  }
  void Make(uint32_t freeMemory) {
    run.reset();
    pc::PcOptions o;
    o.clock = std::make_unique<pc::ManualClock>();
    o.useProcessEnvironment = false;
    o.freeMemory = freeMemory;
    pc = std::make_unique<pc::Pc>(std::move(o));
    run = std::make_unique<zk::Run>(*pc);
  }
  std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      pc->manualClock()->AdvanceTicks(1);
      pc->Service();
    }
  }
  // Starts the song with the options the page uses, the counter hooked first.
  void StartWithCounter(const std::vector<uint8_t>& song = SineSong()) {
    pc->SetIntVec(pc::kTimerVector, counter.isr());
    ASSERT_TRUE(LoadMusic(*run, Put("zelkoran.hsc", song)));
    SetMusicOptions(*run, true, true);
    StartMusic(*run);
    ASSERT_TRUE(music().playing);
  }
  MusicComponent& music() { return run->pager.Music; }

  std::string dir_;
  std::unique_ptr<pc::Pc> pc;
  std::unique_ptr<zk::Run> run;
  Counter counter;
};

TEST_F(MusicTest, LoadMusicHoldsTheWholeFileInTheMachinesMemory) {
  std::vector<uint8_t> biggest = SineSong();  // fifty patterns, the most the player reads
  biggest.resize(kHeaderBytes + 50 * kPatternBytes, 0x5A);
  uint32_t before = pc->MemAvail();
  ASSERT_TRUE(LoadMusic(*run, Put("big.hsc", biggest)));
  EXPECT_EQ(music().songSize, biggest.size());
  EXPECT_EQ(music().songData[biggest.size() - 1], 0x5A);
  EXPECT_EQ(pc->MemAvail(), before - biggest.size());
  EXPECT_EQ(pc->dos().openCount(), 0);
  // A second load gives the first song back before it takes the new one.
  ASSERT_TRUE(LoadMusic(*run, Put("zelkoran.hsc", SineSong())));
  EXPECT_EQ(pc->MemAvail(), before - SineSong().size());
  FreeMusic(*run);
  EXPECT_EQ(pc->MemAvail(), before);
  EXPECT_EQ(music().songData, nullptr);
  FreeMusic(*run);  // nothing held: nothing happens
  EXPECT_EQ(pc->MemAvail(), before);
}

// `n` entries of `entry`, then `tail`.
std::vector<uint8_t> Repeated(uint8_t entry, std::size_t n, std::vector<uint8_t> tail) {
  std::vector<uint8_t> v(n, entry);
  v.insert(v.end(), tail.begin(), tail.end());
  return v;
}

// The order list of a song of `patterns` patterns.
std::vector<uint8_t> WithOrders(std::vector<uint8_t> orders, int patterns = 1) {
  std::vector<uint8_t> s = SineSong();
  s.resize(kHeaderBytes + patterns * kPatternBytes);
  std::copy(orders.begin(), orders.end(), s.begin() + 128 * 12);
  return s;
}

TEST_F(MusicTest, LoadMusicRefusesWhatItCannotHoldOrPlay) {
  std::vector<uint8_t> tooBig = SineSong();
  tooBig.resize(kMaxSongBytes + 1);
  std::vector<uint8_t> biggestCount = SineSong();
  biggestCount.resize(kMaxSongBytes);  // fits the count, but is more than fifty patterns
  std::vector<uint8_t> noPattern = SineSong();
  noPattern.resize(kHeaderBytes + kPatternBytes - 1);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool present;
    uint32_t freeMemory;
  };
  const Case cases[] = {
      {"missing file", {}, false, pc::kDefaultFreeMemory},
      {"65536 bytes", tooBig, true, pc::kDefaultFreeMemory},
      {"bigger than free memory", SineSong(), true, static_cast<uint32_t>(SineSong().size() - 1)},
      {"empty file", {}, true, pc::kDefaultFreeMemory},
      {"65535 bytes", biggestCount, true, pc::kDefaultFreeMemory},
      {"less than a pattern", noPattern, true, pc::kDefaultFreeMemory},
      {"ends before it begins", WithOrders({0xFF}), true, pc::kDefaultFreeMemory},
      {"names a missing pattern", WithOrders({0, 1, 0xFF}), true, pc::kDefaultFreeMemory},
      {"jumps onto a jump", WithOrders({0, 0x81, 0xFF}), true, pc::kDefaultFreeMemory},
      {"starts again on a jump", WithOrders({0x81, 0, 0xFF}), true, pc::kDefaultFreeMemory},
      {"comes back round to a missing pattern", WithOrders(Repeated(0, 49, {7})), true, pc::kDefaultFreeMemory},
      // The player's loader turns a jump to an order number with no pattern
      // of that number into an end; the song starting again on it would
      // read far past the patterns.
      {"starts on a jump past the patterns", WithOrders({0x81, 0, 0x81}), true, pc::kDefaultFreeMemory},
      {"starts on a jump past the order list", WithOrders({0xA3}), true, pc::kDefaultFreeMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make(c.freeMemory);
    std::string path = dir_ + "/song.hsc";
    fs::remove(path);
    if (c.present) Put("song.hsc", c.bytes);
    uint32_t before = pc->MemAvail();
    EXPECT_FALSE(LoadMusic(*run, path));
    EXPECT_EQ(music().songData, nullptr);
    EXPECT_EQ(pc->MemAvail(), before);
    EXPECT_EQ(pc->dos().openCount(), 0);
    StartMusic(*run);  // nothing held: nothing plays
    EXPECT_FALSE(music().playing);
  }
  // What the player plays: patterns, a jump onto a pattern, an end; what it
  // never reaches may hold anything.
  const std::pair<const char*, std::vector<uint8_t>> playable[] = {
      {"patterns, a jump, an end", WithOrders({0, 1, 0x80, 0xFF}, 2)},
      {"a missing pattern after the end", WithOrders({0, 0xFF, 7, 0x95})},
      {"a missing pattern after a jump", WithOrders({0, 0x80, 7})},
      {"a first jump in a song that never ends", WithOrders({0x81, 0, 0x81}, 2)},
      {"fifty orders and no end; the 51st byte unread", WithOrders(Repeated(0, 50, {7}))},
  };
  for (const auto& [what, bytes] : playable) {
    SCOPED_TRACE(what);
    Make(pc::kDefaultFreeMemory);
    ASSERT_TRUE(LoadMusic(*run, Put("song.hsc", bytes)));
    // ... and plays it, round and round past its end.
    SetMusicOptions(*run, false, false);
    StartMusic(*run);
    Tick(400);
    EXPECT_GT(music().ticksPlayed, 300u);
    StopMusic(*run);
  }
}

TEST_F(MusicTest, TheHookChainsEveryTickAndThePollPlaysAtMostOne) {
  StartWithCounter();
  EXPECT_NE(pc->GetIntVec(pc::kTimerVector), counter.isr());

  PollMusic(*run);  // no tick yet
  EXPECT_EQ(music().ticksPlayed, 0u);
  Tick(3);
  EXPECT_EQ(counter.ticks, 3);         // the previous handler saw every tick
  EXPECT_EQ(music().ticksPlayed, 0u);  // the hook only marks the tick
  PollMusic(*run);
  PollMusic(*run);
  EXPECT_EQ(music().ticksPlayed, 1u);  // three ticks passed, one song step
  Tick();
  PollMusic(*run);
  EXPECT_EQ(music().ticksPlayed, 2u);

  StopMusic(*run);
  EXPECT_EQ(pc->GetIntVec(pc::kTimerVector), counter.isr());
  EXPECT_FALSE(music().playing);
  Tick();
  PollMusic(*run);
  EXPECT_EQ(counter.ticks, 5);
  EXPECT_EQ(music().ticksPlayed, 2u);
  StopMusic(*run);  // nothing plays: nothing happens
  EXPECT_EQ(pc->GetIntVec(pc::kTimerVector), counter.isr());
}

TEST_F(MusicTest, StartingAPlayingSongStartsItAfreshOnTheSameChain) {
  StartWithCounter();
  Tick();
  PollMusic(*run);
  StartMusic(*run);
  EXPECT_EQ(music().ticksPlayed, 0u);
  Tick(2);  // a hook chained to itself would never return
  EXPECT_EQ(counter.ticks, 3);
  StopMusic(*run);
  EXPECT_EQ(pc->GetIntVec(pc::kTimerVector), counter.isr());
}

TEST_F(MusicTest, WithoutPollingTheHookPlaysAndWithoutChainingItKeepsTheTicks) {
  struct Case {
    bool polling, chaining;
    uint32_t played;
    int chained;
  };
  for (Case c :
       {Case{true, true, 0, 4}, Case{false, true, 4, 4}, Case{true, false, 0, 0}, Case{false, false, 4, 0}}) {
    SCOPED_TRACE(testing::Message() << "polling " << c.polling << " chaining " << c.chaining);
    Make(pc::kDefaultFreeMemory);
    counter.ticks = 0;
    StartWithCounter();
    SetMusicOptions(*run, c.polling, c.chaining);
    Tick(4);
    EXPECT_EQ(music().ticksPlayed, c.played);
    EXPECT_EQ(counter.ticks, c.chained);
    StopMusic(*run);
  }
}

TEST_F(MusicTest, FreeingOrEndingTheRunMidSongPutsTheVectorAndMemoryBack) {
  uint32_t before = pc->MemAvail();
  StartWithCounter();
  FreeMusic(*run);
  EXPECT_FALSE(music().playing);
  EXPECT_EQ(pc->GetIntVec(pc::kTimerVector), counter.isr());
  EXPECT_EQ(pc->MemAvail(), before);

  StartWithCounter();
  run.reset();  // the run ends while the song plays
  EXPECT_EQ(pc->GetIntVec(pc::kTimerVector), counter.isr());
  EXPECT_EQ(pc->MemAvail(), before);
  Tick();
  EXPECT_EQ(counter.ticks, 1);
}

// Plays `ticks` song ticks into a WAV file, the way the page alert drives
// the component, and reads the file back.
test::WavFile Render(pc::Pc& machine, Run& r, const std::string& song, const std::string& wav, int ticks) {
  host::Audio audio(machine, "wav:" + wav, nullptr);
  EXPECT_TRUE(audio.problem().empty()) << audio.problem();
  EXPECT_TRUE(LoadMusic(r, song));
  SetMusicOptions(r, true, true);
  StartMusic(r);
  for (int i = 0; i < ticks; ++i) {
    machine.manualClock()->AdvanceTicks(1);
    machine.Service();
    PollMusic(r);
  }
  machine.manualClock()->AdvanceTicks(1);  // the last step sounds until the next tick
  machine.Service();
  StopMusic(r);
  FreeMusic(r);
  audio.Close();
  return test::ReadWav(wav);
}

TEST_F(MusicTest, ASongRendersOneTickOfSoundPerTickPlayed) {
  std::string song = Put("zelkoran.hsc", SineSong());
  for (int ticks : {18, 73}) {
    SCOPED_TRACE(ticks);
    Make(pc::kDefaultFreeMemory);
    test::WavFile w = Render(*pc, *run, song, dir_ + "/out.wav", ticks);
    ASSERT_TRUE(w.ok);
    EXPECT_NEAR(static_cast<double>(w.samples.size()), ticks * kSamplesPerTick, 1.5);
    EXPECT_EQ(w.dataSize, w.samples.size() * 2);
    std::size_t half = w.samples.size() / 2;
    EXPECT_GT(test::Rms(w.samples, half, half + 4410), 2000);
    EXPECT_NEAR(test::ToneHz(w.samples, half, w.samples.size(), 44100), kNoteAHz, 3);
  }
}

TEST_F(MusicTest, StopMusicSilencesTheCard) {
  std::string song = Put("zelkoran.hsc", SineSong());
  std::string wav = dir_ + "/out.wav";
  host::Audio audio(*pc, "wav:" + wav, nullptr);
  ASSERT_TRUE(LoadMusic(*run, song));
  SetMusicOptions(*run, true, true);
  StartMusic(*run);
  for (int i = 0; i < 10; ++i) {
    Tick();
    PollMusic(*run);
  }
  StopMusic(*run);
  uint64_t atStop = audio.samplesOut();
  Tick(20);
  EXPECT_FALSE(audio.streaming());  // nothing sounds: the stream has paused
  audio.Close();
  test::WavFile w = test::ReadWav(wav);
  ASSERT_GT(w.samples.size(), atStop);
  EXPECT_GT(test::Rms(w.samples, 0, atStop), 2000);
  EXPECT_LT(test::Rms(w.samples, atStop, w.samples.size()), 2);
  EXPECT_LT(w.samples.size() - atStop, 44100u / 5);  // only the moment it took to fall quiet
}

}  // namespace
}  // namespace zk
