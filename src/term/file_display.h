// Showing a text file to the caller and on the local screen, line by line
// through PrintColour, so that its colour codes work on both sides; with
// the More prompt every PageLength lines unless nonstop, and stopped by
// Ctrl-C from either side from the tenth line of a page on.
//
// The file is read through the shared-open text device: a text file opened
// with the access and sharing byte of FileMode at the moment of opening,
// so that the display opens with deny none while other nodes hold the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/text.h"
#include "term/term_context.h"

namespace zk {

inline constexpr uint8_t kShowFileOpenMode = 0x42;  // read and write, deny none
inline constexpr uint8_t kCtrlC = 3;
inline constexpr uint8_t kCtrlZ = 0x1A;
inline constexpr uint8_t kCtrlCFromLine = 10;  // lines of a page before Ctrl-C is looked for

// A text file bound to the shared-open device. Opened for reading only.
struct SharedTextFile {
  static constexpr std::size_t kOwnBufferSize = 128;
  enum class Mode : uint8_t { Closed, Input };

  int32_t handle = -1;
  Mode mode = Mode::Closed;
  Text name;
  std::array<uint8_t, kOwnBufferSize> ownBuffer{};
  uint8_t* buffer = ownBuffer.data();
  std::size_t bufferSize = kOwnBufferSize;
  std::size_t bufferPos = 0;  // next character
  std::size_t bufferEnd = 0;  // end of the data DOS gave
  bool atEnd = false;         // a read gave 0 bytes
};

// Start-up: installs the device's operations, with the end-of-file mark off.
void InstallSharedTextDevice(TermContext& r);

// Binds the file variable to the device with that name (closed, own buffer).
void AssignShared(TermContext& r, SharedTextFile& f, const Text& name);
// Gives the file another buffer; before it is opened.
void SetSharedTextBuffer(SharedTextFile& f, uint8_t* buffer, std::size_t size);
// Each returns 0 or the DOS error number.
// Opens the file for reading with the access and sharing byte of FileMode.
int OpenSharedText(TermContext& r, SharedTextFile& f);
// One line: up to CR (a LF right after it goes with it), Ctrl-Z or the
// end; characters beyond 255 are dropped. A lone LF belongs to the line.
int ReadSharedTextLine(TermContext& r, SharedTextFile& f, Text& line);
// At the physical end or at a Ctrl-Z.
int SharedTextEof(TermContext& r, SharedTextFile& f, bool& eof);
int CloseSharedText(TermContext& r, SharedTextFile& f);

// Shows the file; a missing file shows nothing. A failing open, read or
// close ends the program with the run-time error of its DOS error number.
void ShowFile(TermContext& r, const Text& name, bool nonstop);

}  // namespace zk
