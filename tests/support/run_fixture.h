// A door run as start-up leaves it, without the record files: a PC on a
// manual clock, the sample BBS's records in DoorConfig and DoorInfo, the
// terminal state set up (graphics mode, screen rows, output window, tracked
// cursor, tick readings), and a temporary directory for the capture file.
// Plus helpers to read the screen back as text and attributes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/run.h"
#include "platform/memory_line.h"
#include "platform/pc.h"
#include "platform/uart.h"
#include "support/bbs_fixture.h"

namespace zk::test {

struct RunOptions {
  uint32_t startTicks = 1000;
  int screenRows = 25;
  uint32_t freeMemory = pc::kDefaultFreeMemory;
  pc::Adapter adapter = pc::Adapter::Vga;
  uint8_t videoMode = 3;
  bool statusLine = true;  // StatusLineOn: output window rows 3 to the last
  bool ansi = true;        // GraphicsMode "ANS", else "ASC"
  std::vector<std::string> args = {};  // command-line parameters 1, 2, ...
  // A remote run: the serial layer and UART driver started, a 16550A at 3F8h
  // IRQ 4 on an in-memory line, the caller's port open on it (CallerPort)
  // and LocalMode clear.
  bool remote = false;
  uint16_t outRing = 1000;  // the caller's output ring
  pc::SerialLine* line = nullptr;  // the caller's line instead of an in-memory one
};

class RunFixture {
 public:
  explicit RunFixture(RunOptions o = {});
  ~RunFixture();
  RunFixture(const RunFixture&) = delete;
  RunFixture& operator=(const RunFixture&) = delete;

  pc::Pc& pc() { return *pc_; }
  Run& run() { return *run_; }
  pc::ManualClock& clock() { return *pc_->manualClock(); }
  pc::Console& console() { return pc_->console(); }
  DoorRecord& info() { return run_->door.DoorInfo; }
  ConfigRecord& config() { return run_->door.DoorConfig; }
  TermState& term() { return run_->term; }
  TempBbs& bbs() { return bbs_; }

  // Shows or hides the status line as the door does: StatusLineOn, the
  // output window, console and tracked cursor at the window's top left.
  void SetStatusLine(bool on);
  // Moves the console cursor (window coordinates) and the tracked cursor.
  void PlaceAt(int col, int windowRow);

  // Turns capture on and opens SXCAP<node>.CAP in the temporary directory.
  void StartCapture();
  // What the capture file holds now (buffered text flushed first).
  std::string Captured();

  // ---- The caller's side of a remote run ----
  PortRecord* port() { return run_->door.CallerPort; }
  pc::MemoryLine& line() { return *line_; }  // only without RunOptions::line
  pc::Uart& uart() { return *uart_; }
  // The bytes waiting in the caller's output ring, oldest first.
  std::string Queued();
  // Holds the transmitter (CTS low, watched), so that bytes stay queued; or
  // lets it go again.
  void HoldOutput(bool hold);
  // Lets the machine send everything queued and gives what the caller has
  // received since the last call.
  std::string Received();

  // Cells of the shown screen from col on, exactly width characters.
  std::string Cells(int row, int col = 1, int width = pc::kScreenCols);
  // A whole row, trailing blanks cut.
  std::string Row(int row) { return ScreenRow(*pc_, row); }
  uint8_t Attr(int row, int col);
  // The attribute shared by width cells from col on, or -1 when they differ.
  int SharedAttr(int row, int col, int width);

 private:
  void OpenCallerPort(uint16_t outRing, pc::SerialLine* line);

  TempBbs bbs_;
  std::unique_ptr<pc::Pc> pc_;
  std::unique_ptr<Run> run_;
  std::unique_ptr<pc::MemoryLine> line_;
  std::unique_ptr<pc::Uart> uart_;
};

}  // namespace zk::test
