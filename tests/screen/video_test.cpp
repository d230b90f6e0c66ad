#include "screen/video.h"

#include <string>

#include <gtest/gtest.h>

#include "screen/screen_context.h"

namespace zk {
namespace {

struct Machine {
  explicit Machine(pc::Adapter adapter, uint8_t mode = 3) {
    pc::PcOptions o;
    o.clock = std::make_unique<pc::ManualClock>();
    o.bios.adapter = adapter;
    o.bios.videoMode = mode;
    o.useProcessEnvironment = false;
    pc = std::make_unique<pc::Pc>(std::move(o));
    // The context is built from the PC and the video state, so it is declared after both and
    // destroyed before them.
    screen = std::make_unique<ScreenContext>(*pc, video);
  }
  std::unique_ptr<pc::Pc> pc;
  VideoState video;
  std::unique_ptr<ScreenContext> screen;
};

struct AdapterCase {
  pc::Adapter adapter;
  uint8_t mode;
  uint8_t detected;
  uint16_t segment;
  bool avoidSnow;
};

TEST(DirectVideo, DetectsAdapterAndPicksSegment) {
  const AdapterCase cases[] = {
      {pc::Adapter::Vga, 3, kAdapterVga, 0xB800, false},
      {pc::Adapter::Vga, 7, kAdapterVga, 0xB000, false},
      {pc::Adapter::Mcga, 3, kAdapterMcga, 0xB800, false},
      {pc::Adapter::EgaColour, 3, kAdapterEga, 0xB800, false},
      {pc::Adapter::EgaMono, 7, kAdapterEga, 0xB000, false},
      // An EGA on a colour monitor while a monochrome adapter drives the
      // active display in mode 7: BH = 0 with mode 7 fails the EGA test.
      {pc::Adapter::EgaColour, 7, kAdapterMono, 0xB000, false},
      {pc::Adapter::Cga, 3, kAdapterCga, 0xB800, true},
      // Mode 7 always means segment B000h and no snow avoidance.
      {pc::Adapter::Mda, 7, kAdapterMono, 0xB000, false},
  };
  for (const AdapterCase& c : cases) {
    Machine m(c.adapter, c.mode);
    // Detection is asked before VideoInit runs, so it must not depend on what VideoInit stores.
    EXPECT_EQ(DetectAdapter(*m.screen), c.detected) << int(c.adapter) << " mode " << int(c.mode);
    VideoInit(*m.screen);
    EXPECT_EQ(m.video.VideoSegment, c.segment);
    EXPECT_EQ(m.video.AvoidSnow, c.avoidSnow);
  }
}

TEST(DirectVideo, WriteRunsOnAcrossTheRowEnd) {
  Machine m(pc::Adapter::Vga);
  VideoInit(*m.screen);
  // Row 1, column 79 is offset 156; the three cells lie at 156, 158 and 160, and 160 is already
  // row 2, column 1.
  VideoWriteAt(*m.screen, "abc", 1, 79, 0x1E);
  pc::ScreenMemory& s = m.pc->screen();
  EXPECT_EQ(s.CharAt(false, 1, 79), 'a');
  EXPECT_EQ(s.CharAt(false, 1, 80), 'b');
  EXPECT_EQ(s.CharAt(false, 2, 1), 'c');
  EXPECT_EQ(s.AttrAt(false, 2, 1), 0x1E);
  EXPECT_EQ(m.pc->cursorRow(), 0);  // no cursor moved
  EXPECT_EQ(m.pc->cursorCol(), 0);
}

TEST(DirectVideo, CellsOutsideScreenMemoryAreLeftOut) {
  Machine m(pc::Adapter::Vga);
  VideoInit(*m.screen);
  pc::ScreenMemory& s = m.pc->screen();
  // Row 0 starts 160 bytes below the segment: those cells go nowhere until
  // the 16-bit offset wraps to row 1.
  VideoWriteAt(*m.screen, std::string(80, 'n') + "ok", 0, 1, 0x1E);
  EXPECT_EQ(s.CharAt(false, 1, 1), 'o');
  EXPECT_EQ(s.CharAt(false, 1, 2), 'k');
  EXPECT_EQ(s.AttrAt(false, 1, 2), 0x1E);
  EXPECT_EQ(s.CharAt(false, 1, 3), ' ');
  EXPECT_EQ(s.Peek(0xB800, 0x7FFE), 0);
  // Row 205 holds the buffer's last 64 cells; the rest of the text is cut.
  VideoWriteAt(*m.screen, std::string(63, 'e') + "LX", 205, 1, 0x07);
  EXPECT_EQ(s.Peek(0xB800, 0x7FFE), 'L');
  EXPECT_EQ(s.Peek(0xB800, 0x7FFF), 0x07);
  EXPECT_EQ(s.Peek(0xB000, 0), 0);  // nothing spills into the other segment
  // The same cells again change no byte.
  const uint64_t before = s.generation();
  VideoWriteAt(*m.screen, "ok", 1, 1, 0x1E);
  EXPECT_EQ(s.generation(), before);
  VideoWriteAt(*m.screen, "oK", 1, 1, 0x1E);
  EXPECT_NE(s.generation(), before);
}

TEST(DirectVideo, EmptyTextChangesNothing) {
  Machine m(pc::Adapter::Vga);
  VideoInit(*m.screen);
  uint64_t before = m.pc->screen().generation();
  VideoWriteAt(*m.screen, "", 5, 5, 0x4F);
  EXPECT_EQ(m.pc->screen().generation(), before);
}

TEST(DirectVideo, CgaWritesWaitForRetraceAndStillFinish) {
  Machine m(pc::Adapter::Cga);
  VideoInit(*m.screen);
  ASSERT_TRUE(m.video.AvoidSnow);
  // The test never moves the manual clock, so the write returns only if its wait ends without help
  // from here.
  VideoWriteAt(*m.screen, "snow", 3, 1, 0x07);
  EXPECT_EQ(m.pc->screen().CharAt(false, 3, 4), 'w');
}

TEST(DirectVideo, MonoModeWritesIntoSegmentB000) {
  Machine m(pc::Adapter::Mda, 7);
  VideoInit(*m.screen);
  VideoWriteAt(*m.screen, "M", 1, 1, 0x07);
  EXPECT_EQ(m.pc->screen().Peek(0xB000, 0), 'M');
  EXPECT_NE(m.pc->screen().Peek(0xB800, 0), 'M');
}

}  // namespace
}  // namespace zk
