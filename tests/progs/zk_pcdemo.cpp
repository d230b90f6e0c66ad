// A small program on the PC model with the sysop's terminal, for the
// end-to-end test: coloured text through the console, box drawing and
// symbols straight into screen memory, and every key read shown as
// "KEY ssaa" (an extended key: scan code, 00) or "CHR aa". Keys: h hides the
// cursor, v shows it, b rings the bell, r ends with run-time error 2, z
// aborts the process, Esc ends the run.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/proc/signals.h"
#include "host/console/sysop_terminal.h"
#include "platform/pc.h"

namespace {

using zk::pc::Pc;

void PutAt(Pc& pc, int row, int col, uint8_t ch, uint8_t attr) {
  auto off = static_cast<uint16_t>(zk::pc::ScreenMemory::Offset(row, col));
  pc.screen().Poke(pc.ShownSegment(), off, ch);
  pc.screen().Poke(pc.ShownSegment(), static_cast<uint16_t>(off + 1), attr);
}

void DrawBox(Pc& pc, int top, int left, int width, const char* title, uint8_t attr) {
  PutAt(pc, top, left, 0xC9, attr);
  PutAt(pc, top + 2, left, 0xC8, attr);
  for (int c = 1; c < width - 1; ++c) {
    PutAt(pc, top, left + c, 0xCD, attr);
    PutAt(pc, top + 2, left + c, 0xCD, attr);
    PutAt(pc, top + 1, left + c, ' ', attr);
  }
  PutAt(pc, top, left + width - 1, 0xBB, attr);
  PutAt(pc, top + 2, left + width - 1, 0xBC, attr);
  PutAt(pc, top + 1, left, 0xBA, attr);
  PutAt(pc, top + 1, left + width - 1, 0xBA, attr);
  for (int i = 0; title[i]; ++i) PutAt(pc, top + 1, left + 2 + i, static_cast<uint8_t>(title[i]), attr);
}

void SetCursorShape(Pc& pc, uint16_t cx) {
  zk::pc::Regs r;
  r.ax = 0x0100;
  r.cx = cx;
  pc.Int10(r);
}

// The console bell sounds on the sysop's terminal.
class TerminalBell : public zk::pc::SpeakerSink {
 public:
  explicit TerminalBell(zk::host::SysopTerminal& t) : t_(t) {}
  void Tone(unsigned) override {}
  void Bell() override { t_.RingBell(); }

 private:
  zk::host::SysopTerminal& t_;
};

void Run(Pc& pc) {
  auto& con = pc.console();
  DrawBox(pc, 1, 1, 30, "Zelkoran PC demo", 0x1E);
  con.GotoXY(1, 5);
  con.TextBackground(0);
  con.TextColor(12);
  con.Write("Red ");
  con.TextColor(10);
  con.Write("Green ");
  con.TextColor(1);
  con.TextBackground(7);
  con.Write("Blue on grey");
  con.SetAttr(0x07);
  const uint8_t symbols[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x1B, 0x7F, 0xB0, 0xB1, 0xB2, 0xDB, 0xE1, 0x9B};
  for (int i = 0; i < static_cast<int>(sizeof symbols); ++i) PutAt(pc, 6, 1 + i, symbols[i], 0x0F);
  con.GotoXY(1, 8);
  con.Write("Press keys; Esc ends.");
  con.Window(1, 10, 80, pc.screenRows());
  for (;;) {
    uint8_t k = pc.ReadKey();
    char line[32];
    if (k == 27) break;
    if (k == 0) {
      std::snprintf(line, sizeof line, "KEY %02X00", pc.ReadKey());
    } else {
      std::snprintf(line, sizeof line, "CHR %02X", k);
      if (k == 'h') SetCursorShape(pc, 0x2000);
      if (k == 'v') SetCursorShape(pc, 0x0607);
      if (k == 'b') con.Write("\a");
      if (k == 'r') pc.RunError(2);
      if (k == 'z') std::abort();
    }
    con.WriteLn(line);
  }
  con.WriteLn("Bye");
  pc.Halt(0);
}

}  // namespace

int main() {
  Pc pc;
  zk::host::Signals signals(pc);
  std::string error;
  auto term = zk::host::OpenSysopTerminal(pc, error, &signals);
  if (!term) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  TerminalBell bell(*term);
  pc.set_speaker_sink(&bell);
  try {
    Run(pc);
  } catch (const zk::pc::ProgramHalt& h) {
    return h.code;
  }
  return 0;
}
