#include "support/run_fixture.h"

#include "door/capture_file.h"
#include "screen/video.h"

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
  r.door.SystemDir = Text(bbs_.dir().string() + "/");
  VideoInit(r);
  TermState& t = r.term;
  t.GraphicsMode = o.ansi ? "ANS" : "ASC";
  r.door.DoorInfo.SetGraphicsText(t.GraphicsMode);
  t.ScreenRows = static_cast<uint8_t>(pc_->console().ScreenRows());
  const auto now = static_cast<int32_t>(pc_->ReadTickCount());
  t.RunStartTick = t.StatusTick = t.LastKeyTick = now;
  SetStatusLine(o.statusLine);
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
