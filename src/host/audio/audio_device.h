// The machine's sound device through libao. libao's writes block for as
// long as the sound takes to play, so a thread of its own feeds the device
// from a bounded queue: the run only queues blocks and never waits for the
// device (a block that finds the queue full is dropped), and the tune keeps
// the PC's tempo whatever the device does.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zk::host {

class AudioDevice {
 public:
  // Whether the machine has a sound device: a sound server's socket, an ALSA
  // playback or an OSS device node. Told without opening anything, so that
  // a machine without sound stays silent and prints nothing.
  static bool Present();

  // driver: a libao driver's short name, or "" for libao's default driver
  // (or, when the default's device is missing, the one whose device is there).
  AudioDevice(std::string driver, int rate);
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  void Write(const int16_t* samples, std::size_t n);
  // Nothing more for a while: the device is closed once the queue has played.
  void Pause();
  // The device could not be opened: nothing written will be heard.
  bool failed() const { return failed_.load(); }
  uint64_t dropped() const { return dropped_.load(); }

  static constexpr std::size_t kMaxQueuedBlocks = 64;  // about a second of sound

 private:
  struct Block {
    std::vector<int16_t> samples;  // empty: a pause
  };
  void Feed();

  std::string driver_;
  int rate_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Block> queue_;
  bool stop_ = false;
  std::atomic<bool> failed_{false};
  std::atomic<uint64_t> dropped_{0};
  std::thread thread_;
};

}  // namespace zk::host
