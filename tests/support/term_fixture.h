// Terminal I/O as door start-up leaves it, on the terminal layer's own
// context and nothing above it: a PC on a manual clock, the sample BBS's
// records in DoorConfig and DoorInfo (in memory: no BBS on disk), the
// terminal state set up (graphics mode, screen rows, output window, tracked
// cursor, tick readings). A remote run adds the serial layer and a UART on an
// in-memory line; capture adds a temporary directory for the capture file.
// Plus helpers to read the screen back as text and attributes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "platform/uart.h"
#include "session/records.h"
#include "support/memory_line.h"
#include "support/screen_text.h"
#include "term/term_context.h"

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
  std::map<std::string, std::string> environment = {};  // the PC's, instead of the process's
  // A remote run: the serial layer and UART driver started, a 16550A at 3F8h
  // IRQ 4 on an in-memory line, the caller's port open on it (CallerPort)
  // and LocalMode clear.
  bool remote = false;
  uint16_t outRing = 1000;  // the caller's output ring
};

// The sample BBS's records; its work and capture directory is dir.
ConfigRecord SampleConfig(const std::string& dir);
DoorRecord SampleDoor();

class TermFixture {
 public:
  // Who holds the states the terminal context refers to: the fixture
  // itself, or a whole run (RunFixture).
  struct Owner {
    virtual ~Owner() = default;
    virtual TermContext& context() = 0;
    virtual SerialState& serial() = 0;
  };
  using Compose = std::unique_ptr<Owner> (*)(pc::Pc& pc);

  explicit TermFixture(RunOptions o = {});
  virtual ~TermFixture();
  TermFixture(const TermFixture&) = delete;
  TermFixture& operator=(const TermFixture&) = delete;

  pc::Pc& pc() { return *pc_; }
  TermContext& ctx() { return owner_->context(); }
  pc::ManualClock& clock() { return *pc_->manualClock(); }
  pc::Console& console() { return pc_->console(); }
  DoorRecord& info() { return ctx().door.DoorInfo; }
  ConfigRecord& config() { return ctx().door.DoorConfig; }
  TermState& term() { return ctx().term; }

  // Shows or hides the status line as the door does: StatusLineOn, the
  // output window, console and tracked cursor at the window's top left.
  void SetStatusLine(bool on);
  // Moves the console cursor (window coordinates) and the tracked cursor.
  void PlaceAt(int col, int windowRow);

  // Turns capture on and opens SXCAP<node>.CAP in the capture directory.
  void StartCapture();
  // What the capture file holds now (buffered text flushed first).
  std::string Captured();
  // What the file holds on disk, nothing flushed.
  std::string CaptureFileBytes();

  // ---- The caller's side of a remote run ----
  PortRecord* port() { return ctx().door.CallerPort; }
  pc::MemoryLine& line() { return *line_; }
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

 protected:
  TermFixture(RunOptions o, Compose compose, const std::string& bbsDir);
  Owner& owner() { return *owner_; }
  // The directory of the capture file; made on first use.
  virtual std::string CaptureDir();

 private:
  void OpenCallerPort(uint16_t outRing);

  std::unique_ptr<pc::Pc> pc_;
  std::unique_ptr<Owner> owner_;
  std::unique_ptr<pc::MemoryLine> line_;
  std::unique_ptr<pc::Uart> uart_;
  std::string captureDir_;  // made by CaptureDir, removed with the fixture
};

}  // namespace zk::test
