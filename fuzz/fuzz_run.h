// A fresh headless PC on a manual clock and a door run on it, set up as door
// start-up leaves a local run, with a few choices taken from the fuzz input's
// first byte. Shared by the terminal output targets.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "app/run.h"
#include "fuzz_input.h"
#include "platform/pc.h"
#include "screen/video.h"

namespace zk::fuzz {

struct FuzzRun {
  static constexpr int32_t kSecondsLeft = 3600;  // so that no key loop pass ends the run

  // Bits of the choice byte: 0 status line, 1 ANSI, 2 LocalIgnoreColour,
  // 3-4 screen rows (25, 43, 50, 25), 5 monochrome mode 7.
  explicit FuzzRun(uint8_t choice) {
    static constexpr int kRows[4] = {25, 43, 50, 25};
    pc::PcOptions o;
    o.clock = std::make_unique<pc::ManualClock>(1000);
    o.useProcessEnvironment = false;
    o.screenRows = kRows[(choice >> 3) & 3];
    if (choice & 0x20) {
      o.bios.adapter = pc::Adapter::Mda;
      o.bios.videoMode = 7;
    }
    pc = std::make_unique<pc::Pc>(std::move(o));
    run = std::make_unique<Run>(*pc);
    Run& r = *run;
    const bool statusLine = choice & 1;
    r.door.DoorInfo.SetLocalMode(1);
    r.door.DoorInfo.SetSecondsLeft(kSecondsLeft);
    r.door.DoorInfo.SetStatusLineOn(statusLine ? 1 : 0);
    r.door.DoorConfig.SetLocalIgnoreColour((choice & 4) ? 1 : 0);
    r.term.GraphicsMode = (choice & 2) ? "ANS" : "ASC";
    VideoInit(r);
    r.term.ScreenRows = static_cast<uint8_t>(pc->console().ScreenRows());
    pc->console().Window(1, statusLine ? 3 : 1, pc::kScreenCols, r.term.ScreenRows);
    r.term.CursorCol = 1;
    r.term.CursorRow = statusLine ? 3 : 1;
    r.term.RunStartTick = r.term.StatusTick = r.term.LastKeyTick = static_cast<int32_t>(pc->ReadTickCount());
  }

  void CheckCursors() const { fuzz::CheckCursors(*run); }

  std::unique_ptr<pc::Pc> pc;
  std::unique_ptr<Run> run;
};

}  // namespace zk::fuzz
