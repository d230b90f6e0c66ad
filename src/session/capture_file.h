// The capture file: a text file on the DOS handles that receives a copy of
// everything sent to the caller while CaptureOn of DoorInfo is set.
//
// Text is buffered and handed to DOS at every line end (and when the buffer
// fills), so a crash loses at most the line being written. Opening gives
// the DOS error number back; a failing write or close ends the program with
// the run-time error of its DOS error number.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace zk {

namespace pc {
class Pc;
}
struct SessionContext;

class CaptureFile {
 public:
  static constexpr uint8_t kCtrlZ = 0x1A;
  static constexpr std::size_t kEofScan = 128;  // bytes at the end searched for Ctrl-Z

  bool IsOpen() const { return open_; }
  // Opens an existing file for appending: new text follows the old. When
  // the last 128 bytes hold a Ctrl-Z, the file is cut at the first of them.
  // kDosOk, or the DOS error number with the file left closed.
  int Append(pc::Pc& pc, std::string_view path);
  // Creates the file, or truncates it; the result as Append's.
  int Create(pc::Pc& pc, std::string_view path);
  void Write(pc::Pc& pc, std::string_view text);
  // Writes what is buffered; a no-op when nothing is.
  void Flush(pc::Pc& pc);
  // Flushes and closes; a no-op when the file is not open.
  void Close(pc::Pc& pc);

 private:
  uint16_t handle_ = 0;
  bool open_ = false;
  std::size_t used_ = 0;
  std::array<char, 256> buf_{};
};

// SXCAP<node>.CAP in CaptureDirectory of DoorConfig.
std::string CaptureFileName(SessionContext& r);
// Opens the capture file for the run: appends to it when it exists, else
// creates it. Used at start-up and by the sysop's capture toggle. kDosOk,
// or the DOS error number with capture left closed.
int OpenCaptureFile(SessionContext& r);
void CloseCaptureFile(SessionContext& r);

}  // namespace zk
