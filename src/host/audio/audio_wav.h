// A WAV file of 16-bit PCM mono samples. The header's sizes are put right
// whenever the writer is told the sound has paused and when it closes, so a
// file left by a run that was killed is whole up to its last pause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zk::host {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter() { Close(); }
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates or truncates the file; false (with error() set) when it cannot.
  bool Open(const std::string& path, int rate);
  // Appends samples. A failed write (a full disk) ends the file there:
  // failed() turns true, error() tells why, later writes are dropped.
  void Write(const int16_t* samples, std::size_t n);
  // Writes the header's sizes and pushes everything to the file.
  void Finish();
  void Close();

  bool open() const { return file_ != nullptr; }
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  uint64_t samples() const { return dataBytes_ / 2; }

 private:
  void Fail(const char* what);

  std::FILE* file_ = nullptr;
  std::string path_;
  uint32_t dataBytes_ = 0;
  bool failed_ = false;
  std::string error_;
};

}  // namespace zk::host
