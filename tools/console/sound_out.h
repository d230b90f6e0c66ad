// The sound a door sends, on this machine's output as ZELKORAN_AUDIO says
// (unset: the sound device, when there is one; wav:FILE: that file; none:
// nothing), for attach and watch.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/audio.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_wav.h"
#include "host/console/console_protocol.h"

namespace zk::console_tool {

class SoundOut {
 public:
  SoundOut() {
    const char* setting = std::getenv(host::kAudioEnvVar);
    std::string s = setting ? setting : "";
    if (s.empty()) {
      if (host::AudioDevice::Present()) device_ = std::make_unique<host::AudioDevice>("", host::kAudioRate);
    } else if (s.starts_with(host::kWavPrefix)) {
      wav_ = std::make_unique<host::WavWriter>();
      if (!wav_->Open(s.substr(host::kWavPrefix.size()), host::kAudioRate)) wav_.reset();
    }
  }
  bool wanted() const { return device_ || wav_; }
  void Play(const host::console::Sound& sound) {
    const std::vector<int16_t> samples = host::console::BytesToSamples(sound.samples);
    if (device_) device_->Write(samples.data(), samples.size());
    if (wav_) wav_->Write(samples.data(), samples.size());
  }

 private:
  std::unique_ptr<host::AudioDevice> device_;
  std::unique_ptr<host::WavWriter> wav_;
};

}  // namespace zk::console_tool
