/*
 * Picks the screen segment and the snow rule from what the video BIOS answers, then pokes
 * character and attribute pairs straight into screen memory. VideoInit has to run before
 * VideoWriteAt, which reads both settings from the shared VideoState for every cell. Without it,
 * writes go to that struct's default segment and never wait for retrace.
 */
#include "screen/video.h"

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

void VideoWriteAt(ScreenContext& r, const Text& text, uint8_t row, uint8_t col, uint8_t attr) {
  auto offset = static_cast<uint32_t>((row - 1) * pc::kRowBytes + (col - 1) * 2);
  pc::ScreenMemory& screen = r.pc.screen();
  for (std::size_t i = 0; i < text.size(); ++i, offset += 2) {
    if (r.video.AvoidSnow) WaitForRetrace(r.pc);
    screen.Poke(r.video.VideoSegment, static_cast<uint16_t>(offset), text.byte(i));
    screen.Poke(r.video.VideoSegment, static_cast<uint16_t>(offset + 1), attr);
  }
}

}  // namespace zk
