/*
 * Streams mono 16-bit samples into a RIFF/WAVE file, putting each number out low byte first
 * whatever the host's byte order. Open writes a header with a data size of zero, Write appends and
 * counts bytes in dataBytes_, and Finish goes back to fill in the two sizes from that count. The
 * first failure sticks in failed_ and stops further writes until the next Open.
 */
#include "host/audio/audio_wav.h"

#include <cerrno>
#include <cstring>

namespace zk::host {

namespace {

constexpr std::size_t kHeaderBytes = 44;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kChannels = 1;
constexpr uint16_t kBitsPerSample = 16;
// The RIFF sizes are 32-bit: the data stops short of 4 GiB.
constexpr uint32_t kMaxDataBytes = 0xFFFFFFFFu - (kHeaderBytes - 8) - 1;

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v));
  Put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// The size at offset 4 leaves out the first 8 bytes of the file: 100 data bytes give 36 + 100 =
// 136.
void MakeHeader(uint8_t* h, int rate, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, static_cast<uint32_t>(kHeaderBytes - 8) + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, kFormatPcm);
  Put16(h + 22, kChannels);
  Put32(h + 24, static_cast<uint32_t>(rate));
  Put32(h + 28, static_cast<uint32_t>(rate) * kChannels * kBitsPerSample / 8);
  Put16(h + 32, kChannels * kBitsPerSample / 8);
  Put16(h + 34, kBitsPerSample);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
}

}  // namespace

bool WavWriter::Open(const std::string& path, int rate) {
  // Closing comes before the resets, since finishing the old file still needs its count and path
  // and may record an error.
  Close();
  failed_ = false;
  error_.clear();
  dataBytes_ = 0;
  path_ = path;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    Fail("cannot create");
    return false;
  }
  uint8_t h[kHeaderBytes];
  MakeHeader(h, rate, 0);
  // The rate is kept in the header itself; Finish rewrites only the sizes.
  if (std::fwrite(h, 1, kHeaderBytes, file_) != kHeaderBytes) {
    Fail("cannot write");
    return false;
  }
  return true;
}

void WavWriter::Write(const int16_t* samples, std::size_t n) {
  if (!file_ || failed_ || n == 0) return;
  // Whole samples that still fit under the size limit; those beyond it are dropped without setting
  // failed_.
  std::size_t room = (kMaxDataBytes - dataBytes_) / 2;
  if (n > room) n = room;
  uint8_t buf[2 * 1024];
  while (n > 0) {
    std::size_t k = n < sizeof buf / 2 ? n : sizeof buf / 2;
    for (std::size_t i = 0; i < k; ++i) Put16(buf + 2 * i, static_cast<uint16_t>(samples[i]));
    if (std::fwrite(buf, 2, k, file_) != k) {
      Fail("cannot write");
      return;
    }
    // Counted only once the full chunk is accepted, so the sizes never cover a chunk that failed.
    dataBytes_ += static_cast<uint32_t>(2 * k);
    samples += k;
    n -= k;
  }
}

void WavWriter::Finish() {
  if (!file_) return;
  uint8_t size[4];
  bool ok = std::fflush(file_) == 0;
  Put32(size, static_cast<uint32_t>(kHeaderBytes - 8) + dataBytes_);
  ok = ok && std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
  Put32(size, dataBytes_);
  ok = ok && std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
  // Back to the end, or the next Write would overwrite the header's neighbours.
  ok = ok && std::fseek(file_, 0, SEEK_END) == 0 && std::fflush(file_) == 0;
  if (!ok && !failed_) Fail("cannot write");
}

void WavWriter::Close() {
  if (!file_) return;
  Finish();
  if (std::fclose(file_) != 0 && !failed_) Fail("cannot write");
  file_ = nullptr;
}

void WavWriter::Fail(const char* what) {
  failed_ = true;
  error_ = std::string(what) + " " + path_ + ": " + std::strerror(errno);
}

}  // namespace zk::host
