/*
 * Builds a simulated PC on a manual clock and brings a terminal context to its start-up state for
 * tests. The constructor creates the PC first, lets a compose function build the owner of the
 * context on it, then fills in records, video, tick readings, window and cursor. A remote run also
 * puts a UART on an in-memory line. Helpers act on the same context and PC, moving time only by
 * advancing the clock and servicing the machine.
 */
#include "support/term_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "screen/video.h"
#include "serial/port_layer.h"
#include "serial/uart_driver.h"
#include "serial/uart_service.h"
#include "session/capture_file.h"

namespace zk::test {

ConfigRecord SampleConfig(const std::string& dir) {
  ConfigRecord config;
  config.SetSysopName("Marta Vell");
  config.SetWorkDirectory(dir);
  config.SetCaptureDirectory(dir);
  config.SetNodeCount(4);
  config.SetStatusForeground(15);
  config.SetStatusBackground(1);
  config.SetStatusPagingForeground(14);
  return config;
}

// A local caller with 3600 seconds, one hour, left. The constructor replaces the graphics text and
// status line setting from its options, and OpenCallerPort clears local mode.
DoorRecord SampleDoor() {
  DoorRecord door;
  door.SetUserName("Oskar Brand");
  door.SetUserLocation("Fenwick Harbour");
  door.SetSecurityLevel(20);
  door.SetSecondsLeft(3600);
  door.SetGraphicsText("ANS");
  door.SetLocalMode(1);
  door.SetStatusLineOn(1);
  door.SetPageLength(24);
  return door;
}

namespace {

// The states of terminal I/O and the layers under it, held by the fixture.
struct OwnStates : TermFixture::Owner {
  // ctx is declared last because it is built from the other states: members are made in
  // declaration order and destroyed in reverse.
  explicit OwnStates(pc::Pc& pc) : ctx(pc, serialState, video, door, term) {}
  TermContext& context() override { return ctx; }
  SerialState& serial() override { return serialState; }
  VideoState video;
  SerialState serialState;
  DoorState door;
  TermState term;
  TermContext ctx;
};

std::unique_ptr<TermFixture::Owner> ComposeOwn(pc::Pc& pc) { return std::make_unique<OwnStates>(pc); }

}  // namespace

TermFixture::TermFixture(RunOptions o) : TermFixture(std::move(o), &ComposeOwn, std::string()) {}

// Compose is a plain function pointer because a virtual call from this constructor would not reach
// a derived class.
TermFixture::TermFixture(RunOptions o, Compose compose, const std::string& bbsDir) {
  pc::PcOptions po;
  po.clock = std::make_unique<pc::ManualClock>(o.startTicks);
  po.useProcessEnvironment = false;
  po.screenRows = o.screenRows;
  po.freeMemory = o.freeMemory;
  po.bios.adapter = o.adapter;
  po.bios.videoMode = o.videoMode;
  po.args = o.args;
  po.environment = o.environment;
  pc_ = std::make_unique<pc::Pc>(std::move(po));
  owner_ = compose(*pc_);

  TermContext& r = ctx();
  r.door.DoorConfig = SampleConfig(bbsDir);
  r.door.DoorInfo = SampleDoor();
  r.door.Node = 1;
  // With an empty directory the added slash would name the root, so SystemDir is left alone.
  if (!bbsDir.empty()) r.door.SystemDir = bbsDir + "/";
  VideoInit(r);
  TermState& t = r.term;
  t.GraphicsMode = o.ansi ? "ANS" : "ASC";
  r.door.DoorInfo.SetGraphicsText(t.GraphicsMode);
  t.ScreenRows = static_cast<uint8_t>(pc_->console().ScreenRows());
  // One reading serves all three ticks, so no time has passed between them at the start.
  const auto now = static_cast<int32_t>(pc_->ReadTickCount());
  t.RunStartTick = t.StatusTick = t.LastKeyTick = now;
  // Needs ScreenRows, set above, for the window's last row.
  SetStatusLine(o.statusLine);
  if (o.remote) OpenCallerPort(o.outRing);
}

TermFixture::~TermFixture() {
  // Ports still open give back their memory; a run that halted has had its
  // ports closed by the serial layer's exit step already.
  if (uart_)
    for (PortRecord*& p : owner_->serial().PortSlots)
      if (p) uart::PortClose(ctx(), p);
  uart_.reset();
  if (!captureDir_.empty()) {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(captureDir_, ec);
  }
}

void TermFixture::OpenCallerPort(uint16_t outRing) {
  TermContext& r = ctx();
  SerialLayerInit(r);
  UartDriverInit(r);
  line_ = std::make_unique<pc::MemoryLine>();
  uart_ = std::make_unique<pc::Uart>(*pc_, pc::UartType::U16550A, 0x3F8, 4);
  uart_->Attach(line_.get());
  uart_->Install();
  // The port opens only after the layer, driver and UART are in place; failure shows as a null
  // CallerPort.
  PortOpen(r, r.door.CallerPort, 0, 1000, outRing);
  if (!r.door.CallerPort) throw std::runtime_error("caller's port did not open");
  r.door.DoorInfo.SetLocalMode(0);
}

// Needs an open port. Copies the ring without consuming it: with four bytes of buffer, the tail at
// index 3 and a count of 2, it reads index 3, then 0.
std::string TermFixture::Queued() {
  const PortRecord* p = port();
  std::string s;
  const uint8_t* at = p->outTail;
  for (uint16_t i = 0; i < p->outCount; ++i) {
    s += static_cast<char>(*at);
    if (++at == p->outEnd) at = p->outBuf;
  }
  return s;
}

// CTS is watched before it drops, and the service passes let the change take effect. Releasing
// turns the watch off and raises CTS.
void TermFixture::HoldOutput(bool hold) {
  PortSetHardwareFlow(ctx(), port(), hold, 50, 20, kFlowWatchCts);
  line_->set_cts(!hold);
  for (int i = 0; i < 4; ++i) pc_->Service();
}

// The guard ends the loop if the transmitter is held, so bytes may then still be queued.
std::string TermFixture::Received() {
  // A byte takes a few milliseconds at the line's speed; give each a tick.
  // A run that has ended has closed its port: what it sent is on the line.
  for (int guard = 0; guard < 100000 && port() && port()->outCount > 0; ++guard) {
    clock().AdvanceTicks(1);
    pc_->Service();
  }
  clock().AdvanceTicks(2);  // what is still in the UART
  pc_->Service();
  return line_->TakeTransmitted();
}

void TermFixture::SetStatusLine(bool on) {
  info().SetStatusLineOn(on ? 1 : 0);
  console().Window(1, on ? 3 : 1, pc::kScreenCols, term().ScreenRows);
  PlaceAt(1, 1);
}

void TermFixture::PlaceAt(int col, int windowRow) {
  console().GotoXY(col, windowRow);
  // Read back from the console, so tracking follows where it really went. Window row 1 in a window
  // starting at row 3 is tracked as 3.
  term().CursorCol = static_cast<uint8_t>(console().WhereX());
  term().CursorRow = static_cast<uint8_t>(console().WhereY() + console().windTop() - 1);
}

std::string TermFixture::CaptureDir() {
  if (captureDir_.empty()) {
    std::string templ = (std::filesystem::temp_directory_path() / "zk-capture-XXXXXX").string();
    // mkdtemp replaces the X's in place, so templ then holds the real name.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    captureDir_ = templ;
  }
  return captureDir_;
}

void TermFixture::StartCapture() {
  config().SetCaptureDirectory(CaptureDir());
  info().SetCaptureOn(1);
  OpenCaptureFile(ctx());
}

std::string TermFixture::Captured() {
  ctx().door.Capture.Flush(*pc_);
  return CaptureFileBytes();
}

// The 1 in the name is the node set by the constructor. A file that does not open gives an empty
// string.
std::string TermFixture::CaptureFileBytes() {
  std::ifstream in(std::filesystem::path(CaptureDir()) / "SXCAP1.CAP", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string TermFixture::Cells(int row, int col, int width) {
  std::string s;
  for (int c = col; c < col + width; ++c) s += static_cast<char>(pc_->screen().CharAt(pc_->MonoMode(), row, c));
  return s;
}

uint8_t TermFixture::Attr(int row, int col) { return pc_->screen().AttrAt(pc_->MonoMode(), row, col); }

// Attributes are 0 to 255, so -1 cannot be mistaken for one.
int TermFixture::SharedAttr(int row, int col, int width) {
  const uint8_t first = Attr(row, col);
  for (int c = col + 1; c < col + width; ++c)
    if (Attr(row, c) != first) return -1;
  return first;
}

}  // namespace zk::test
