// The PC's sound on the host: the AdLib FM card (an emulated OPL2 on I/O
// ports 388h and 389h) and the PC speaker, mixed into one stream of 16-bit
// mono samples at 44100 Hz and sent to the output ZELKORAN_AUDIO names:
//
//   (unset)    the machine's sound device through libao's default driver;
//              silent when the machine has none, and notice() says so
//   none       this machine stays silent (no card is fitted, unless the
//              sysop's consoles take the sound: set_sample_tap)
//   wav:FILE   what would be played, written to the WAV file FILE
//
// Sound follows the PC's clock: samples are made for the time that passes
// on it, so the music keeps the timer's tempo (18.2 ticks a second, about
// 2422 samples a tick) and a manual clock renders exactly the ticks it is
// moved by. The stream runs only while something sounds: it starts at a key
// on the card or a speaker tone and pauses once everything is off and the
// sound has died away, so long quiet stretches take no work and are left
// out of a WAV file.
//
// The owner (the program's start-up, or a test) builds one per run; it
// fits the card on the PC's bus, becomes the PC's speaker sink and sets a
// timer on the PC's host loop for each next stretch of sound while the
// stream runs, and undoes all three when destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc.h"

class Copl;

namespace zk::host {

class AudioDevice;
class WavWriter;

inline constexpr char kAudioEnvVar[] = "ZELKORAN_AUDIO";
inline constexpr std::string_view kWavPrefix = "wav:";  // wav:FILE
inline constexpr std::string_view kNoneSetting = "none";
inline constexpr int kAudioRate = 44100;

class Audio : public pc::SpeakerSink {
 public:
  enum class Output { None, Device, Wav };

  // setting: the value of ZELKORAN_AUDIO. bell: what the PC's bell does
  // (the sysop terminal's bell); may be empty.
  Audio(pc::Pc& pc, std::string_view setting, std::function<void()> bell);
  ~Audio() override;
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  Output output() const { return output_; }
  // Why the output asked for stays silent (an unknown setting, a WAV file
  // that cannot be written); empty when all is well.
  const std::string& problem() const { return problem_; }
  // What the sysop should know although nothing is set wrong (the machine
  // has no sound device); empty otherwise.
  const std::string& notice() const { return notice_; }
  // Makes the sound up to the clock's present and ends the output (the WAV
  // file's header is put right and the file closed). Destruction does it too.
  void Close();

  // pc::SpeakerSink
  void Tone(unsigned hz) override;
  void Bell() override;

  // Every block of samples made is also given to tap (the sysop's
  // consoles); with a tap the card is fitted even when this machine has no
  // sound device or the setting is "none".
  void set_sample_tap(std::function<void(const int16_t*, std::size_t)> tap);

  // Samples sent to the output so far.
  uint64_t samplesOut() const { return samplesOut_; }
  bool streaming() const { return streaming_; }

  static constexpr int kSpeakerLevel = 6000;     // the square wave's amplitude
  static constexpr int64_t kChunkNs = 20000000;  // at most this much is made at once

 private:
  class Card;
  void FitCard();
  void CardWrite(uint8_t reg, uint8_t value);
  void Wake();
  void RenderTo(int64_t ns);
  // The stream's work at ns: the sound due since the last block, and the
  // pause once everything is off and quiet; then the timer for the next.
  void Step(int64_t ns);
  void Send(const int16_t* samples, std::size_t n);
  bool Sounding() const;
  bool Live() const;

  pc::Pc& pc_;
  pc::HostLoop& loop_;
  int timer_ = -1;  // the next block of the stream
  std::function<void()> bell_;
  Output output_ = Output::None;
  std::string problem_;
  std::string notice_;
  std::unique_ptr<Card> card_;
  std::unique_ptr<Copl> opl_;
  std::unique_ptr<WavWriter> wav_;
  std::unique_ptr<AudioDevice> device_;
  bool closed_ = false;
  std::function<void(const int16_t*, std::size_t)> tap_;

  uint8_t regs_[256] = {};  // what was last written to each card register
  unsigned speakerHz_ = 0;
  uint32_t speakerPhase_ = 0;
  bool streaming_ = false;
  int64_t renderedNs_ = 0;  // the clock time the stream has been made up to
  int64_t renderedSample_ = 0;
  int64_t quietSamples_ = 0;  // trailing samples that were (nearly) silent
  int64_t lastOffNs_ = 0;     // when the last key or tone went off
  uint64_t samplesOut_ = 0;
  std::vector<int16_t> buf_;
};

}  // namespace zk::host
