#include "host/audio/audio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/audio_device.h"
#include "platform/adlib_ports.h"
#include "support/wav_file.h"

namespace zk::host {
namespace {

namespace fs = std::filesystem;

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zk-audio-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    pc::PcOptions o;
    o.clock = std::make_unique<pc::ManualClock>();
    o.useProcessEnvironment = false;
    pc = std::make_unique<pc::Pc>(std::move(o));
  }
  void TearDown() override {
    pc.reset();
    fs::remove_all(dir_);
  }
  std::string wav() const { return dir_ + "/out.wav"; }
  // Runs of sound in the samples, separated by at least `gap` silent ones.
  static int SoundRuns(const std::vector<int16_t>& s, std::size_t gap) {
    int runs = 0;
    std::size_t silent = gap;
    for (int16_t v : s) {
      if (v == 0) {
        ++silent;
        continue;
      }
      if (silent >= gap) ++runs;
      silent = 0;
    }
    return runs;
  }

  std::string dir_;
  std::unique_ptr<pc::Pc> pc;
};

TEST_F(AudioTest, TheSettingChoosesTheOutputAndABadOneStaysSilentWithAReason) {
  struct Case {
    std::string setting;
    Audio::Output output;
    const char* problemMentions;  // nullptr: no problem
  };
  const Case cases[] = {
      {"none", Audio::Output::None, nullptr},
      {"wav:" + wav(), Audio::Output::Wav, nullptr},
      {"wav:", Audio::Output::None, "names no file"},
      {"wav:" + dir_ + "/no/such/dir/x.wav", Audio::Output::None, "no/such/dir"},
      {"loud", Audio::Output::None, "loud"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    {
      Audio audio(*pc, c.setting, nullptr);
      EXPECT_EQ(audio.output(), c.output);
      if (c.problemMentions) {
        EXPECT_NE(audio.problem().find(c.problemMentions), std::string::npos) << audio.problem();
      } else {
        EXPECT_EQ(audio.problem(), "");
      }
      // The card is fitted only where its sound goes somewhere; its status
      // port reads 0 (no timer has run out), an empty slot FFh.
      EXPECT_EQ(pc->In(pc::kAdlibIndexPort), c.output == Audio::Output::None ? 0xFF : 0x00);
    }
    EXPECT_EQ(pc->In(pc::kAdlibIndexPort), 0xFF);  // gone with the audio
  }
}

// Unset, the machine's device; without one the door is silent and says so.
TEST_F(AudioTest, UnsetWithoutASoundDeviceStaysSilentWithAReason) {
  Audio audio(*pc, "", nullptr);
  if (AudioDevice::Present()) {
    EXPECT_EQ(audio.output(), Audio::Output::Device);
    EXPECT_EQ(audio.notice(), "");
  } else {
    EXPECT_EQ(audio.output(), Audio::Output::None);
    EXPECT_EQ(audio.notice().rfind("no sound device found: ", 0), 0u) << audio.notice();
  }
  EXPECT_EQ(audio.problem(), "");
}

TEST_F(AudioTest, TheSpeakerIsASquareWaveOfItsTone) {
  Audio audio(*pc, "wav:" + wav(), nullptr);
  pc->Sound(1000);
  pc->manualClock()->AdvanceTicks(10);
  pc->Service();
  pc->NoSound();
  audio.Close();
  test::WavFile w = test::ReadWav(wav());
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.riff + w.wave + w.fmt + w.data, "RIFFWAVEfmt data");
  EXPECT_EQ(w.format, 1);
  EXPECT_EQ(w.channels, 1);
  EXPECT_EQ(w.bits, 16);
  EXPECT_EQ(w.rate, 44100u);
  EXPECT_EQ(w.dataSize, w.samples.size() * 2);
  EXPECT_EQ(w.riffSize, 36 + w.dataSize);
  EXPECT_NEAR(static_cast<double>(w.samples.size()), 10 * 44100.0 * 65536 / 1193180, 1.5);
  for (int16_t v : w.samples) ASSERT_TRUE(v == Audio::kSpeakerLevel || v == -Audio::kSpeakerLevel) << v;
  EXPECT_NEAR(test::ToneHz(w.samples, 0, w.samples.size(), 44100), 1000, 5);
}

TEST_F(AudioTest, BeepsStayOneStreamAndLongSilenceIsLeftOut) {
  Audio audio(*pc, "wav:" + wav(), nullptr);
  for (int i = 0; i < 3; ++i) {  // the page's speaker alert: 60 ms on, 60 ms off
    pc->Sound(100);
    pc->Delay(60);
    pc->NoSound();
    pc->Delay(60);
  }
  pc->Delay(5000);
  EXPECT_FALSE(audio.streaming());
  EXPECT_EQ(pc->loop().NextDueNs(), pc::HostLoop::kNever);  // a paused stream never wakes the PC
  // A run killed now leaves a whole file.
  test::WavFile paused = test::ReadWav(wav());
  EXPECT_EQ(paused.dataSize, paused.samples.size() * 2);
  EXPECT_EQ(paused.riffSize, 36 + paused.dataSize);
  EXPECT_EQ(SoundRuns(paused.samples, 1000), 3);  // the pauses between the beeps are kept

  pc->Sound(100);
  EXPECT_EQ(pc->loop().NextDueNs(), pc->clock().NowNs() + Audio::kChunkNs);  // the next block
  pc->Delay(60);
  pc->NoSound();
  audio.Close();
  test::WavFile w = test::ReadWav(wav());
  EXPECT_EQ(SoundRuns(w.samples, 1000), 4);
  // Three beeps with their pauses and one more, each stream with a short
  // quiet tail; not the five seconds between them.
  EXPECT_GT(w.samples.size(), 44100u * 420 / 1000);
  EXPECT_LT(w.samples.size(), 44100u * 700 / 1000);
}

TEST_F(AudioTest, AWavFileThatCannotBeWrittenEndsTheSoundWithAReason) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Audio audio(*pc, "wav:/dev/full", nullptr);
  ASSERT_EQ(audio.output(), Audio::Output::Wav);
  pc->Sound(440);
  pc->Delay(1000);
  pc->NoSound();
  audio.Close();
  EXPECT_NE(audio.problem().find("/dev/full"), std::string::npos) << audio.problem();
  EXPECT_LT(audio.samplesOut(), 44100u);  // it stopped making sound once the file failed
}

TEST_F(AudioTest, TheBellGoesToTheTerminalsBell) {
  int rings = 0;
  {
    Audio audio(*pc, "none", [&rings] { ++rings; });
    pc->Bell();
    pc->Bell();
  }
  EXPECT_EQ(rings, 2);
  pc->Bell();  // the audio is gone: nobody rings
  EXPECT_EQ(rings, 2);
  Audio quiet(*pc, "none", nullptr);
  pc->Bell();
}

// The device output's thread and queue, through libao's null driver (which
// takes every block at once) and a driver that does not exist.
TEST(AudioDeviceTest, BlocksReachTheDriverOrAFailedOpenDropsThem) {
  std::vector<int16_t> block(882, 100);
  {
    AudioDevice device("null", kAudioRate);
    for (int i = 0; i < 10; ++i) device.Write(block.data(), block.size());
    device.Pause();
    device.Write(block.data(), block.size());
  }  // the destructor ends the thread with blocks possibly queued
  AudioDevice missing("no-such-driver", kAudioRate);
  missing.Write(block.data(), block.size());
  for (int i = 0; i < 500 && !missing.failed(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(missing.failed());
  missing.Write(block.data(), block.size());  // dropped without a word
}

}  // namespace
}  // namespace zk::host
