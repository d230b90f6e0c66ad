#include "app/sysop_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/pager_fixture.h"
#include "term/key_loop_support.h"
#include "serial/port_record.h"
#include "platform/host_hooks.h"

namespace zk {
namespace {

using test::PagerFixture;

constexpr char kBar = static_cast<char>(219);
const std::string kField = std::string(55, ' ') + "]" + std::string(56, '\b');

std::size_t Bars(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), kBar)); }

// The tones the speaker was given, 0 for off.
struct SpeakerLog : pc::SpeakerSink {
  std::vector<unsigned> tones;
  void Tone(unsigned hz) override { tones.push_back(hz); }
  void Bell() override {}
  std::size_t Beeps() const { return static_cast<std::size_t>(std::count(tones.begin(), tones.end(), 100u)); }
};

// A one-pattern HSC song: the instrument table, the order list (pattern 0,
// then the end), one pattern of rests.
std::string SilentSong() {
  std::string s(128 * 12 + 51 + 64 * 9 * 2, '\0');
  std::fill(s.begin() + 128 * 12 + 1, s.begin() + 128 * 12 + 51, '\xFF');
  return s;
}

// An ASC caller, so that what is sent is the plain text; parameter 3 as given.
test::RunOptions Plain(const std::string& music = "") {
  test::RunOptions o;
  o.ansi = false;
  o.args = {"1", "", music};
  return o;
}

TEST(SysopPage, SysopAwayShowsNothingAndReadsNoKey) {
  PagerFixture f(Plain());
  f.run().pager.PagerInfo.SetSysopAvailable(0);
  f.info().SetSysopAvailable(1);  // the sysop's Alt-C copy does not count
  f.Local(" ");
  EXPECT_FALSE(PageSysop(f.run()));
  EXPECT_EQ(f.Sent(), "");
  EXPECT_TRUE(f.pc().KeyPressed());
}

TEST(SysopPage, SpaceInTheFirstStepAnswersAfterOneBar) {
  PagerFixture f(Plain());
  SpeakerLog speaker;
  f.pc().set_speaker_sink(&speaker);
  f.Caller("my modem\r");
  // The space bar goes down during the first beep.
  f.When([&] { return !speaker.tones.empty(); }, [&] { f.Local(" "); });
  EXPECT_TRUE(PageSysop(f.run()));
  EXPECT_EQ(f.Sent(), "Reason to page sysop: [" + kField + "my modem\r\nYelling for the sysop [" + kField +
                          kBar + "\r\n");
  EXPECT_EQ(speaker.Beeps(), 1u);
  EXPECT_EQ(f.pc().speakerHz(), 0u);
}

TEST(SysopPage, NoAnswerFillsTheFieldWithFiftyFiveBars) {
  PagerFixture f(Plain());
  SpeakerLog speaker;
  f.pc().set_speaker_sink(&speaker);
  f.Caller("x\r");
  // Other local keys, extended ones too, are taken and do not answer; the
  // caller's keys during the alert wait in the port.
  f.When([&] { return speaker.tones.size() == 4; }, [&] {
    f.Local("y\r");
    f.LocalScan(0x3B);
    f.Caller(" ");
  });
  const uint32_t start = f.pc().ReadTickCount();
  EXPECT_FALSE(PageSysop(f.run()));
  const uint32_t ticks = f.pc().ReadTickCount() - start;
  const std::string sent = f.Sent();
  EXPECT_EQ(Bars(sent), 55u);
  EXPECT_NE(sent.find("Yelling for the sysop [" + kField + std::string(55, kBar) + "\r\n"), std::string::npos)
      << sent;
  EXPECT_EQ(speaker.Beeps(), 55u);
  EXPECT_GE(ticks, 120u);  // 55 x 120 ms, some 6.6 seconds
  EXPECT_LE(ticks, 125u);
  EXPECT_FALSE(f.pc().KeyPressed());
  EXPECT_EQ(f.port()->inCount, 1u);
}

TEST(SysopPage, ReasonIsCutAtFiftyFiveAndEdited) {
  PagerFixture f(Plain());
  SpeakerLog speaker;
  f.pc().set_speaker_sink(&speaker);
  f.Caller("abc\b" + std::string(60, 'z') + "\r");
  f.When([&] { return !speaker.tones.empty(); }, [&] { f.Local(" "); });
  EXPECT_TRUE(PageSysop(f.run()));
  EXPECT_NE(f.Sent().find("abc\b \b" + std::string(53, 'z') + "\r\n"), std::string::npos) << f.Sent();
}

TEST(SysopPage, MusicAlertPlaysTheSongForFiftyFiveSteps) {
  PagerFixture f(Plain("1"));
  f.Put("zelkoran.hsc", SilentSong());
  SpeakerLog speaker;
  f.pc().set_speaker_sink(&speaker);
  f.Caller("\r");
  const pc::Isr timer = f.pc().GetIntVec(0x08);
  uint32_t start = 0;
  f.When([&] { return f.run().pager.Music.playing; }, [&] { start = f.pc().ReadTickCount(); });
  EXPECT_FALSE(PageSysop(f.run()));
  const uint32_t ticks = f.pc().ReadTickCount() - start;
  // 55 x 100 x 5 ms: some 27.5 seconds, one song step a timer tick.
  EXPECT_GE(ticks, 499u);
  EXPECT_LE(ticks, 502u);
  EXPECT_GE(f.run().pager.Music.ticksPlayed + 2, ticks);
  EXPECT_LE(f.run().pager.Music.ticksPlayed, ticks);
  EXPECT_EQ(Bars(f.Sent()), 55u);
  EXPECT_TRUE(speaker.tones.empty());
  // Stopped and released: the timer is given back, no song is held.
  EXPECT_FALSE(f.run().pager.Music.playing);
  EXPECT_EQ(f.run().pager.Music.songData, nullptr);
  EXPECT_EQ(f.pc().GetIntVec(0x08).fn, timer.fn);
}

TEST(SysopPage, MusicAlertAnsweredWithTheSpaceBar) {
  PagerFixture f(Plain("1"));
  f.Put("zelkoran.hsc", SilentSong());
  f.Caller("\r");
  f.When([&] { return f.run().pager.Music.ticksPlayed == 40; }, [&] { f.Local(" "); });
  EXPECT_TRUE(PageSysop(f.run()));
  EXPECT_EQ(Bars(f.Sent()), 5u);  // a step is some 9.1 ticks: tick 40 falls in the fifth
  EXPECT_FALSE(f.run().pager.Music.playing);
}

TEST(SysopPage, SpeakerWhenTheSongIsMissingOrMusicIsOff) {
  for (const char* music : {"1", "0", ""}) {
    SCOPED_TRACE(music);
    PagerFixture f(Plain(music));
    if (std::string(music) != "1") f.Put("zelkoran.hsc", SilentSong());
    SpeakerLog speaker;
    f.pc().set_speaker_sink(&speaker);
    f.Caller("\r");
    EXPECT_FALSE(PageSysop(f.run()));
    EXPECT_EQ(speaker.Beeps(), 55u);
    EXPECT_EQ(f.run().pager.Music.ticksPlayed, 0u);
  }
}

TEST(SysopPage, ACallerLostDuringTheAlertEndsTheRunAtOnce) {
  // Both alerts, the caller hanging up or the host asking the run to stop
  // (a hang-up signal), in the fourth step: a carrier loss written back
  // there and then, not an unanswered page 55 steps later.
  for (const char* music : {"", "1"}) {
    for (bool signal : {false, true}) {
      SCOPED_TRACE(std::string(*music ? "music" : "speaker") + (signal ? ", stop request" : ", carrier drop"));
      PagerFixture f(Plain(music));
      f.Put("zelkoran.hsc", SilentSong());
      f.Caller("\r");
      f.When([&] { return Bars(f.Sent()) == 4; }, [&] {
        if (signal)
          f.pc().RequestStop(pc::StopRequest::HangUp);
        else
          f.line().set_dcd(false);
      });
      int code = -1;
      try {
        PageSysop(f.run());
      } catch (const pc::ProgramHalt& h) {
        code = h.code;
      }
      EXPECT_EQ(code, 0);
      EXPECT_EQ(Bars(f.Sent()), 4u);
      EXPECT_EQ(test::WrittenBack(f).CarrierLost(), 1);
      EXPECT_FALSE(f.run().pager.Music.playing);
      EXPECT_EQ(f.pc().speakerHz(), 0u);
    }
  }
}

}  // namespace
}  // namespace zk
