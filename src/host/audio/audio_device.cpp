#include "host/audio/audio_device.h"

#include <ao/ao.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace zk::host {

namespace {

bool IsSocket(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// A PulseAudio (or PipeWire) server for this user.
bool SoundServer() {
  const char* server = std::getenv("PULSE_SERVER");
  if (server && *server) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime && IsSocket(std::string(runtime) + "/pulse/native")) return true;
  return IsSocket("/run/user/" + std::to_string(getuid()) + "/pulse/native");
}

// An ALSA playback device node: /dev/snd/pcmC<card>D<device>p.
bool AlsaPlayback() {
  DIR* d = opendir("/dev/snd");
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    std::size_t n = std::strlen(e->d_name);
    if (n > 4 && std::strncmp(e->d_name, "pcmC", 4) == 0 && e->d_name[n - 1] == 'p') found = true;
  }
  closedir(d);
  return found;
}

bool OssDevice() {
  return access("/dev/dsp", W_OK) == 0;
}

// libao keeps quiet: its own messages are off and it is never asked to
// probe a driver whose device is missing (the probe of ALSA on a machine
// without sound prints the sound library's complaints).
int DriverId(const std::string& wanted) {
  ao_append_global_option("quiet", "");
  ao_initialize();
  if (!wanted.empty()) return ao_driver_id(wanted.c_str());
  int id = ao_default_driver_id();
  ao_info* info = id >= 0 ? ao_driver_info(id) : nullptr;
  std::string name = info && info->short_name ? info->short_name : "";
  if ((name == "alsa" && AlsaPlayback()) || (name == "pulse" && SoundServer()) ||
      (name == "oss" && OssDevice()) || name == "sndio" || name == "nas")
    return id;
  const char* present = SoundServer() ? "pulse" : AlsaPlayback() ? "alsa" : OssDevice() ? "oss" : nullptr;
  return present ? ao_driver_id(present) : -1;
}

}  // namespace

bool AudioDevice::Present() {
  return SoundServer() || AlsaPlayback() || OssDevice();
}

AudioDevice::AudioDevice(std::string driver, int rate) : driver_(std::move(driver)), rate_(rate) {
  thread_ = std::thread([this] { Feed(); });
}

AudioDevice::~AudioDevice() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
    queue_.clear();  // the run is over: what is left is not played out
  }
  cv_.notify_all();
  thread_.join();
}

void AudioDevice::Write(const int16_t* samples, std::size_t n) {
  if (n == 0 || failed_.load()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (queue_.size() >= kMaxQueuedBlocks) {
      ++dropped_;
      return;
    }
    queue_.push_back(Block{std::vector<int16_t>(samples, samples + n)});
  }
  cv_.notify_one();
}

void AudioDevice::Pause() {
  if (failed_.load()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!queue_.empty() && queue_.back().samples.empty()) return;
    queue_.push_back(Block{});
  }
  cv_.notify_one();
}

void AudioDevice::Feed() {
  int id = DriverId(driver_);
  ao_device* dev = nullptr;
  ao_sample_format format{};
  format.bits = 16;
  format.rate = rate_;
  format.channels = 1;
  format.byte_format = AO_FMT_NATIVE;
  for (;;) {
    Block block;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) break;
      block = std::move(queue_.front());
      queue_.pop_front();
    }
    if (block.samples.empty()) {  // a pause: let the device go
      if (dev) ao_close(dev);
      dev = nullptr;
      continue;
    }
    if (!dev) dev = id >= 0 ? ao_open_live(id, &format, nullptr) : nullptr;
    if (!dev) {
      failed_ = true;
      std::lock_guard<std::mutex> lock(mu_);
      queue_.clear();
      continue;
    }
    if (ao_play(dev, reinterpret_cast<char*>(block.samples.data()),
                static_cast<uint32_t>(block.samples.size() * sizeof(int16_t))) == 0) {
      ao_close(dev);  // the device went away; try it afresh with the next block
      dev = nullptr;
    }
  }
  if (dev) ao_close(dev);
  ao_shutdown();
}

}  // namespace zk::host
