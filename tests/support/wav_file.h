// Reads back a 16-bit PCM WAV file as the audio output writes it, for tests
// that look at what would have been played.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zk::test {

struct WavFile {
  bool ok = false;                    // the file exists and has a whole 44-byte header
  std::string riff, wave, fmt, data;  // the four chunk tags
  uint32_t riffSize = 0, dataSize = 0;
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  std::vector<int16_t> samples;  // everything after the header
};

inline WavFile ReadWav(const std::string& path) {
  WavFile w;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 44) return w;
  auto u16 = [&b](std::size_t i) { return static_cast<uint16_t>(b[i] | b[i + 1] << 8); };
  auto u32 = [&](std::size_t i) {
    return static_cast<uint32_t>(u16(i) | static_cast<uint32_t>(u16(i + 2)) << 16);
  };
  auto tag = [&b](std::size_t i) {
    return std::string(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(i) + 4);
  };
  w.ok = true;
  w.riff = tag(0);
  w.riffSize = u32(4);
  w.wave = tag(8);
  w.fmt = tag(12);
  w.format = u16(20);
  w.channels = u16(22);
  w.rate = u32(24);
  w.bits = u16(34);
  w.data = tag(36);
  w.dataSize = u32(40);
  for (std::size_t i = 44; i + 1 < b.size(); i += 2) w.samples.push_back(static_cast<int16_t>(u16(i)));
  return w;
}

inline double Rms(const std::vector<int16_t>& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  if (to > s.size()) to = s.size();
  if (from >= to) return 0;
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// Rising zero crossings a second: the frequency of a plain tone.
inline double ToneHz(const std::vector<int16_t>& s, std::size_t from, std::size_t to, int rate) {
  if (to > s.size()) to = s.size();
  int crossings = 0;
  for (std::size_t i = from + 1; i < to; ++i)
    if (s[i - 1] < 0 && s[i] >= 0) ++crossings;
  return to > from ? crossings * static_cast<double>(rate) / static_cast<double>(to - from) : 0;
}

}  // namespace zk::test
