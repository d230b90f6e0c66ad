// zk_musicrender SONG TICKS OUT.wav|-
//
// Plays TICKS timer ticks of an HSC song through the music component on a PC
// with a manual clock, the sound going to OUT.wav (or, for "-", to the
// output ZELKORAN_AUDIO of the environment chooses): the song is started,
// the clock moved one tick at a time and polled after each, then stopped.
// Prints "output none|device|wav ticks N samples M" on success; exit status
// 1 when the song does not load or the output has a problem, 2 on a usage
// error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/music.h"
#include "app/run.h"
#include "host/audio/audio.h"
#include "platform/pc.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zk_musicrender SONG TICKS OUT.wav\n");
    return 2;
  }
  long ticks = std::strtol(argv[2], nullptr, 10);
  if (ticks <= 0) {
    std::fprintf(stderr, "zk_musicrender: TICKS must be a positive number\n");
    return 2;
  }
  zk::pc::PcOptions options;
  options.clock = std::make_unique<zk::pc::ManualClock>();
  options.useProcessEnvironment = false;
  zk::pc::Pc pc(std::move(options));
  zk::Run run(pc);
  std::string out = argv[3];
  const char* env = std::getenv(zk::host::kAudioEnvVar);
  std::string setting = out == "-" ? std::string(env ? env : "") : "wav:" + out;
  zk::host::Audio audio(pc, setting, nullptr);
  if (!audio.problem().empty()) {
    std::fprintf(stderr, "zk_musicrender: %s\n", audio.problem().c_str());
    return 1;
  }
  if (!zk::LoadMusic(run, argv[1])) {
    std::fprintf(stderr, "zk_musicrender: cannot load %s\n", argv[1]);
    return 1;
  }
  zk::SetMusicOptions(run, true, true);
  zk::StartMusic(run);
  for (long i = 0; i < ticks; ++i) {
    pc.manualClock()->AdvanceTicks(1);
    pc.Service();
    zk::PollMusic(run);
  }
  // The last tick's sound lasts until the next tick.
  pc.manualClock()->AdvanceTicks(1);
  pc.Service();
  zk::StopMusic(run);
  zk::FreeMusic(run);
  audio.Close();
  if (!audio.problem().empty()) {
    std::fprintf(stderr, "zk_musicrender: %s\n", audio.problem().c_str());
    return 1;
  }
  const char* kind = audio.output() == zk::host::Audio::Output::Wav      ? "wav"
                     : audio.output() == zk::host::Audio::Output::Device ? "device"
                                                                         : "none";
  std::printf("output %s ticks %ld samples %llu\n", kind, ticks,
              static_cast<unsigned long long>(audio.samplesOut()));
  return 0;
}
