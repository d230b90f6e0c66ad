#include "screen/video.h"

#include <algorithm>

namespace zk {

uint8_t GetVideoMode(ScreenContext& r) {
  pc::Regs regs;
  regs.set_ah(0x0F);
  r.pc.Int10(regs);
  return regs.al();
}

uint8_t DetectAdapter(ScreenContext& r) {
  const uint8_t mode = GetVideoMode(r);

  pc::Regs vga;  // save/restore video state: VGA only
  vga.set_ah(0x1C);
  vga.set_al(0x00);
  vga.cx = 0xFFFF;
  r.pc.Int10(vga);
  if (vga.al() == 0x1C) return kAdapterVga;

  pc::Regs mcga;  // enable processor access to video memory: MCGA and VGA
  mcga.ax = 0x1200;
  mcga.set_bl(0x32);
  r.pc.Int10(mcga);
  if (mcga.al() == 0x12) return kAdapterMcga;

  pc::Regs ega;  // EGA information
  ega.set_ah(0x12);
  ega.set_bl(0x10);
  ega.set_bh(0xFF);
  ega.cx = 0xFFFF;
  r.pc.Int10(ega);
  // CX still 0xFFFF means the call went unanswered. BH 1 must pair with mode 7, BH 0 with another
  // mode; on a mismatch the mode alone decides.
  if (ega.cx != 0xFFFF && ega.bh() <= 1) {
    const bool monoDisplay = ega.bh() == 1;
    if (monoDisplay == (mode == kMonoVideoMode)) return kAdapterEga;
  }
  return mode == kMonoVideoMode ? kAdapterMono : kAdapterCga;
}

void VideoInit(ScreenContext& r) {
  r.video.VideoSegment = GetVideoMode(r) == kMonoVideoMode ? pc::kMonoSegment : pc::kColourSegment;
  r.video.AvoidSnow = DetectAdapter(r) == kAdapterCga;
}

namespace {

// Cells VideoWriteAt stores as one write to screen memory.
constexpr std::size_t kVideoBlockCells = 256;

void WaitForRetrace(pc::Pc& pc) {
  // Vertical retrace leaves time at once. Otherwise a retrace already under way must end first, so
  // the write starts at the front of a new one.
  if (pc.In(kCgaStatusPort) & kRetraceVertical) return;
  while (pc.In(kCgaStatusPort) & kRetraceAny) {
  }
  while (!(pc.In(kCgaStatusPort) & kRetraceAny)) {
  }
}

}  // namespace

void VideoWriteAt(ScreenContext& r, std::string_view text, uint8_t row, uint8_t col, uint8_t attr) {
  auto offset = static_cast<uint32_t>((row - 1) * pc::kRowBytes + (col - 1) * 2);
  pc::ScreenMemory& screen = r.pc.screen();
  const uint16_t segment = r.video.VideoSegment;
  if (r.video.AvoidSnow) {
    for (std::size_t i = 0; i < text.size(); ++i, offset += 2) {
      WaitForRetrace(r.pc);
      screen.Poke(segment, static_cast<uint16_t>(offset), static_cast<uint8_t>(text[i]));
      screen.Poke(segment, static_cast<uint16_t>(offset + 1), attr);
    }
    return;
  }
  // Without the retrace to wait for, the cells go into screen memory in
  // blocks, each as one write. A cell's offset is 16 bits, as a program's
  // would be: a block ends where it wraps.
  uint8_t cells[2 * kVideoBlockCells];
  for (std::size_t i = 0; i < text.size();) {
    const auto at = static_cast<uint16_t>(offset);
    const std::size_t beforeWrap = (0x10000u - at) / 2;
    const std::size_t n = std::min({text.size() - i, beforeWrap, kVideoBlockCells});
    for (std::size_t k = 0; k < n; ++k) {
      cells[2 * k] = static_cast<uint8_t>(text[i + k]);
      cells[2 * k + 1] = attr;
    }
    screen.Write(segment, at, cells, 2 * n);
    i += n;
    offset += static_cast<uint32_t>(2 * n);
  }
}

}  // namespace zk
