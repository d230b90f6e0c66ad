// A song file of any content: the HSC check that LoadMusic makes (a song is
// held only when the player can play it), then, for a song it holds, a few
// thousand ticks of playback with the page's options (polling, chaining) or
// with the hook playing each tick itself. No crash, no leak, and the timer
// vector is given back when the song stops.
//
// Input: a byte of options (bit 0 polling, bit 1 chaining), then the file.
#include <memory>
#include <string>

#include "app/music.h"
#include "app/run.h"
#include "fuzz_input.h"
#include "support/bbs_fixture.h"

namespace {
constexpr int kTicks = 3000;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  zk::fuzz::Input in(data, size);
  const uint8_t options = in.Byte();
  zk::test::TempBbs bbs;
  const std::string path = bbs.path("zelkoran.hsc");
  zk::fuzz::WriteFile(path, in.Rest());

  zk::test::DoorRun d({"1"}, {});
  zk::Run& r = *d.run;
  zk::pc::Pc& pc = *d.pc;
  const zk::pc::Isr before = pc.GetIntVec(zk::pc::kTimerVector);
  if (!zk::LoadMusic(r, zk::Text(path))) return 0;
  zk::SetMusicOptions(r, options & 1, options & 2);
  zk::StartMusic(r);
  for (int i = 0; i < kTicks; ++i) {
    pc.manualClock()->AdvanceTicks(1);
    pc.Service();
    zk::PollMusic(r);
  }
  zk::StopMusic(r);
  if (pc.GetIntVec(zk::pc::kTimerVector) != before) std::abort();
  zk::FreeMusic(r);
  return 0;
}
