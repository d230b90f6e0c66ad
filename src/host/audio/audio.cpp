/*
 * Turns writes to the AdLib ports and speaker tones into samples for a WAV file, a sound device or
 * a tap. A change first renders the time already passed with the old state, then applies itself,
 * then wakes the stream if something sounds. Between changes a loop timer renders what has fallen
 * due. Both paths end in Step, which sets that timer again or pauses the stream. The chip and the
 * speaker's pitch are shared by both, so rendering must come before either changes.
 */
#include "host/audio/audio.h"

#include <adplug/emuopl.h>

#include <algorithm>
#include <cstdlib>

#include "host/audio/audio_device.h"
#include "host/audio/audio_wav.h"
#include "platform/adlib_ports.h"

namespace zk::host {

namespace {


constexpr uint8_t kRegKeyBlock = 0xB0;  // B0h-B8h: bit 5 keys the channel on
constexpr uint8_t kKeyOn = 0x20;
constexpr uint8_t kRegRhythm = 0xBD;  // bit 5 rhythm mode, bits 0-4 the drums
constexpr uint8_t kRhythmMode = 0x20;
constexpr uint8_t kDrumKeys = 0x1F;
constexpr int kChannels = 9;

constexpr uint8_t kStatusIdle = 0x00;  // status port: no timer has run out

// A stream pauses once all is off and the output has stayed below this
// level for kQuietHoldNs, or kMaxTailNs after the last key went off.
constexpr int kQuietLevel = 8;
constexpr int64_t kQuietHoldNs = 100000000;
constexpr int64_t kMaxTailNs = 3000000000;
constexpr std::size_t kMaxBlock = 4096;

// Positions are worked out from the absolute clock time, so rounding never adds up from block to
// block: 20000000 ns is sample 882. The product needs 128 bits, as 64 would overflow after about
// 58 hours.
int64_t SampleAt(int64_t ns) {
  return static_cast<int64_t>(static_cast<__int128>(ns) * kAudioRate / pc::kNsPerSecond);
}

// A tone at or above half the sample rate cannot be represented in the stream, so 22049 Hz is the
// highest that counts as sounding.
bool SpeakerAudible(unsigned hz) {
  return hz > 0 && hz < static_cast<unsigned>(kAudioRate / 2);
}

}  // namespace

// The card on the bus: an index latch in front of the emulated chip.
class Audio::Card : public pc::IoDevice {
 public:
  explicit Card(Audio& audio) : audio_(audio) {}
  uint8_t In(uint16_t port) override { return port == pc::kAdlibIndexPort ? kStatusIdle : 0xFF; }
  void Out(uint16_t port, uint8_t value) override {
    if (port == pc::kAdlibIndexPort) {
      index_ = value;
    } else {
      audio_.CardWrite(index_, value);
    }
  }

 private:
  Audio& audio_;
  uint8_t index_ = 0;
};

Audio::Audio(pc::Pc& pc, std::string_view setting, std::function<void()> bell)
    : pc_(pc), loop_(pc.loop()), bell_(std::move(bell)) {
  if (setting.empty()) {
    if (AudioDevice::Present()) {
      device_ = std::make_unique<AudioDevice>("", kAudioRate);
      output_ = Output::Device;
    } else {
      notice_ = std::string("no sound device found: no AdLib card is fitted, the page alert's beeps are silent "
                             "and the bar alone shows the page; ") +
                 kAudioEnvVar + "=wav:FILE keeps the sound in a file, " + kAudioEnvVar + "=none says nothing";
    }
  } else if (setting == kNoneSetting) {
    output_ = Output::None;
  } else if (setting.starts_with(kWavPrefix)) {
    std::string path(setting.substr(kWavPrefix.size()));
    if (path.empty()) {
      problem_ = "ZELKORAN_AUDIO=wav: names no file; the door stays silent";
    } else {
      wav_ = std::make_unique<WavWriter>();
      if (wav_->Open(path, kAudioRate)) {
        output_ = Output::Wav;
      } else {
        problem_ = "ZELKORAN_AUDIO: " + wav_->error() + "; the door stays silent";
        wav_.reset();
      }
    }
  } else {
    problem_ = "ZELKORAN_AUDIO=" + std::string(setting) + " is not none or wav:FILE; the door stays silent";
  }
  if (output_ != Output::None) FitCard();
  // Set even when there is no output: the bell must still reach its callback, and Tone keeps the
  // pitch current for a tap that comes later.
  pc_.set_speaker_sink(this);
  timer_ = loop_.Timer(pc::HostLoop::kNever, [this] { Step(pc_.clock().NowNs()); });
}

void Audio::FitCard() {
  if (opl_) return;
  opl_ = std::make_unique<CEmuopl>(kAudioRate, true, false);
  opl_->init();
  card_ = std::make_unique<Card>(*this);
  pc_.bus().Map(pc::kAdlibIndexPort, pc::kAdlibPortCount, card_.get());
}

void Audio::set_sample_tap(std::function<void(const int16_t*, std::size_t)> tap) {
  tap_ = std::move(tap);
  // The consoles may play what this machine cannot: "none" silences this
  // machine's device only, never a console that asked for sound.
  if (tap_) FitCard();
}

Audio::~Audio() {
  Close();
  loop_.CancelTimer(timer_);
  pc_.set_speaker_sink(nullptr);
  if (card_) pc_.bus().Unmap(pc::kAdlibIndexPort, pc::kAdlibPortCount);
}

void Audio::Close() {
  if (closed_) return;
  // Must run before closed_ is set, because RenderTo does nothing once Live() is false.
  RenderTo(pc_.clock().NowNs());
  closed_ = true;
  streaming_ = false;
  loop_.SetTimer(timer_, pc::HostLoop::kNever);
  if (wav_) {
    wav_->Close();
    if (wav_->failed() && problem_.empty()) problem_ = "ZELKORAN_AUDIO: " + wav_->error();
  }
  device_.reset();
}

bool Audio::Live() const {
  return !closed_ && opl_ && !(device_ && device_->failed()) && !(wav_ && wav_->failed());
}

bool Audio::Sounding() const {
  if (SpeakerAudible(speakerHz_)) return true;
  for (int ch = 0; ch < kChannels; ++ch)
    if (regs_[kRegKeyBlock + ch] & kKeyOn) return true;
  // Drum bits count only in rhythm mode: 0x30 in this register sounds, while 0x20 (no drum) and
  // 0x10 (mode off) do not.
  return (regs_[kRegRhythm] & kRhythmMode) && (regs_[kRegRhythm] & kDrumKeys);
}

void Audio::Wake() {
  if (streaming_ || !Live()) return;
  streaming_ = true;
  // The stream restarts at the present, so the silent stretch since the pause is skipped and not
  // rendered.
  renderedNs_ = pc_.clock().NowNs();
  renderedSample_ = SampleAt(renderedNs_);
  quietSamples_ = 0;
}

void Audio::CardWrite(uint8_t reg, uint8_t value) {
  if (!Live()) return;
  int64_t now = pc_.clock().NowNs();
  RenderTo(now);  // what was played before this write
  // Taken before and after the write, so that only a change from sounding to silent stamps
  // lastOffNs_, from which Step measures the longest tail.
  bool was = Sounding();
  regs_[reg] = value;
  opl_->write(reg, value);
  bool is = Sounding();
  if (was && !is) lastOffNs_ = now;
  if (is) Wake();
  Step(now);
}

void Audio::Tone(unsigned hz) {
  if (!Live()) {
    speakerHz_ = hz;
    return;
  }
  int64_t now = pc_.clock().NowNs();
  RenderTo(now);
  bool was = Sounding();
  speakerHz_ = hz;
  bool is = Sounding();
  if (was && !is) lastOffNs_ = now;
  if (is) Wake();
  Step(now);
}

void Audio::Bell() {
  if (bell_) bell_();
}

void Audio::RenderTo(int64_t ns) {
  if (!streaming_ || !Live()) return;
  int64_t target = SampleAt(ns);
  while (renderedSample_ < target) {
    std::size_t n = static_cast<std::size_t>(std::min<int64_t>(target - renderedSample_, kMaxBlock));
    buf_.resize(n);
    opl_->update(buf_.data(), static_cast<int>(n));
    if (SpeakerAudible(speakerHz_)) {
      // A square wave of the tone's frequency, its phase carried over from
      // block to block.
      uint32_t step = static_cast<uint32_t>((static_cast<uint64_t>(speakerHz_) << 32) / kAudioRate);
      for (std::size_t i = 0; i < n; ++i) {
        speakerPhase_ += step;
        int level = (speakerPhase_ & 0x80000000u) ? -kSpeakerLevel : kSpeakerLevel;
        buf_[i] = static_cast<int16_t>(std::clamp(buf_[i] + level, -32768, 32767));
      }
    }
    std::size_t loud = n;
    while (loud > 0 && std::abs(buf_[loud - 1]) <= kQuietLevel) --loud;
    // A wholly quiet block extends the run, and a louder one restarts it after its last loud
    // sample. If sample 799 of 882 is the last loud one, 82 are counted, and a quiet block of 882
    // then makes 964.
    quietSamples_ = loud == 0 ? quietSamples_ + static_cast<int64_t>(n) : static_cast<int64_t>(n - loud);
    Send(buf_.data(), n);
    renderedSample_ += static_cast<int64_t>(n);
  }
  renderedNs_ = std::max(renderedNs_, ns);
}

void Audio::Send(const int16_t* samples, std::size_t n) {
  if (wav_) wav_->Write(samples, n);
  if (device_) device_->Write(samples, n);
  if (tap_) tap_(samples, n);
  samplesOut_ += n;
}

void Audio::Step(int64_t ns) {
  if (!streaming_ || !Live()) {
    loop_.SetTimer(timer_, pc::HostLoop::kNever);
    return;
  }
  if (ns - renderedNs_ >= kChunkNs) RenderTo(ns);
  // The hold is 4410 quiet samples. The time limit ends a tail that never falls below the quiet
  // level. The rest is rendered before the pause, while streaming_ still lets RenderTo work.
  if (!Sounding() && (quietSamples_ >= SampleAt(kQuietHoldNs) || ns - lastOffNs_ >= kMaxTailNs)) {
    RenderTo(ns);
    streaming_ = false;
    if (wav_) wav_->Finish();
    if (device_) device_->Pause();
    loop_.SetTimer(timer_, pc::HostLoop::kNever);
    return;
  }
  loop_.SetTimer(timer_, renderedNs_ + kChunkNs);
}

}  // namespace zk::host
