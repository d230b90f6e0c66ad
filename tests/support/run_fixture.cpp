#include "support/run_fixture.h"

#include <stdexcept>

#include "screen/video.h"
#include "serial/port_layer.h"
#include "serial/uart_driver.h"
#include "serial/uart_service.h"
#include "session/capture_file.h"

namespace zk::test {

RunFixture::RunFixture(RunOptions o) {
  pc::PcOptions po;
  po.clock = std::make_unique<pc::ManualClock>(o.startTicks);
  po.useProcessEnvironment = false;
  po.screenRows = o.screenRows;
  po.freeMemory = o.freeMemory;
  po.bios.adapter = o.adapter;
  po.bios.videoMode = o.videoMode;
  po.args = o.args;
  pc_ = std::make_unique<pc::Pc>(std::move(po));
  run_ = std::make_unique<Run>(*pc_);

  Run& r = *run_;
  r.door.DoorConfig = bbs_.config;
  r.door.DoorInfo = bbs_.door;
  r.door.Node = 1;
  r.door.SystemDir = bbs_.dir().string() + "/";
  VideoInit(r);
  TermState& t = r.term;
  t.GraphicsMode = o.ansi ? "ANS" : "ASC";
  r.door.DoorInfo.SetGraphicsText(t.GraphicsMode);
  t.ScreenRows = static_cast<uint8_t>(pc_->console().ScreenRows());
  const auto now = static_cast<int32_t>(pc_->ReadTickCount());
  t.RunStartTick = t.StatusTick = t.LastKeyTick = now;
  SetStatusLine(o.statusLine);
  if (o.remote) OpenCallerPort(o.outRing, o.line);
}

RunFixture::~RunFixture() {
  // Ports still open give back their memory; a run that halted has had its
  // ports closed by the serial layer's exit step already.
  if (uart_)
    for (PortRecord*& p : run_->serial.PortSlots)
      if (p) uart::PortClose(*run_, p);
  uart_.reset();
}

void RunFixture::OpenCallerPort(uint16_t outRing, pc::SerialLine* line) {
  Run& r = *run_;
  SerialLayerInit(r);
  UartDriverInit(r);
  if (!line) {
    line_ = std::make_unique<pc::MemoryLine>();
    line = line_.get();
  }
  uart_ = std::make_unique<pc::Uart>(*pc_, pc::UartType::U16550A, 0x3F8, 4);
  uart_->Attach(line);
  uart_->Install();
  PortOpen(r, r.door.CallerPort, 0, 1000, outRing);
  if (!r.door.CallerPort) throw std::runtime_error("caller's port did not open");
  r.door.DoorInfo.SetLocalMode(0);
}

std::string RunFixture::Queued() {
  const PortRecord* p = port();
  std::string s;
  const uint8_t* at = p->outTail;
  for (uint16_t i = 0; i < p->outCount; ++i) {
    s += static_cast<char>(*at);
    if (++at == p->outEnd) at = p->outBuf;
  }
  return s;
}

void RunFixture::HoldOutput(bool hold) {
  PortSetHardwareFlow(*run_, port(), hold, 50, 20, kFlowWatchCts);
  line_->set_cts(!hold);
  for (int i = 0; i < 4; ++i) pc_->Service();
}

std::string RunFixture::Received() {
  // A byte takes a few milliseconds at the line's speed; give each a tick.
  for (int guard = 0; guard < 100000 && port()->outCount > 0; ++guard) {
    clock().AdvanceTicks(1);
    pc_->Service();
  }
  clock().AdvanceTicks(2);  // what is still in the UART
  pc_->Service();
  return line_->TakeTransmitted();
}
void RunFixture::SetStatusLine(bool on) {
  info().SetStatusLineOn(on ? 1 : 0);
  console().Window(1, on ? 3 : 1, pc::kScreenCols, term().ScreenRows);
  PlaceAt(1, 1);
}

void RunFixture::PlaceAt(int col, int windowRow) {
  console().GotoXY(col, windowRow);
  term().CursorCol = static_cast<uint8_t>(console().WhereX());
  term().CursorRow = static_cast<uint8_t>(console().WhereY() + console().windTop() - 1);
}

void RunFixture::StartCapture() {
  info().SetCaptureOn(1);
  OpenCaptureFile(*run_);
}

std::string RunFixture::Captured() {
  run_->door.Capture.Flush(*pc_);
  std::vector<uint8_t> bytes = bbs_.ReadBytes("SXCAP1.CAP");
  return std::string(bytes.begin(), bytes.end());
}

std::string RunFixture::Cells(int row, int col, int width) {
  std::string s;
  for (int c = col; c < col + width; ++c) s += static_cast<char>(pc_->screen().CharAt(pc_->MonoMode(), row, c));
  return s;
}

uint8_t RunFixture::Attr(int row, int col) { return pc_->screen().AttrAt(pc_->MonoMode(), row, col); }

int RunFixture::SharedAttr(int row, int col, int width) {
  const uint8_t first = Attr(row, col);
  for (int c = col + 1; c < col + width; ++c)
    if (Attr(row, c) != first) return -1;
  return first;
}

}  // namespace zk::test
