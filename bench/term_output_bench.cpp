// What local output costs per character: PrintColour (colour codes, direct
// screen writes), Print (through the ANSI interpreter and the console) and
// PrintDirect, in a local run with the status line shown, scrolling the
// output window at every line as a long listing does.
#include <chrono>
#include <cstdio>

#include "bench_support.h"
#include "app/run.h"
#include "platform/pc.h"
#include "screen/video.h"
#include "term/colour_codes.h"
#include "term/output.h"

namespace {

using Clock = std::chrono::steady_clock;

struct LocalRun {
  LocalRun() {
    zk::pc::PcOptions o;
    o.clock = std::make_unique<zk::pc::ManualClock>(0);
    o.useProcessEnvironment = false;
    pc = std::make_unique<zk::pc::Pc>(std::move(o));
    run = std::make_unique<zk::Run>(*pc);
    run->door.DoorInfo.SetLocalMode(1);
    run->door.DoorInfo.SetStatusLineOn(1);
    run->term.GraphicsMode = "ANS";
    zk::VideoInit(*run);
    pc->console().Window(1, 3, 80, 25);
    run->term.CursorRow = 25;
  }
  std::unique_ptr<zk::pc::Pc> pc;
  std::unique_ptr<zk::Run> run;
};

template <class F>
void Bench(const char* what, const zk::Text& line, F write) {
  LocalRun l;
  constexpr long kLines = 100'000;
  auto start = Clock::now();
  for (long i = 0; i < kLines; ++i) write(*l.run, line);
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  zk::bench::Info(std::string("term_output: ") + what, zk::bench::Fmt("%.1f ns/char", ns / (kLines * line.size())),
                  zk::bench::Fmt("%.2f us/line", ns / kLines / 1e3));
}

}  // namespace

int main() {
  const zk::Text coloured = "@X1FName: @X0EOskar Brand @X07from @X0BFenwick Harbour@X07, on line for 12 min.\r\n";
  const zk::Text plain = "A plain line of text as a menu or a listing shows it, seventy-odd characters.\r\n";
  const zk::Text ansi = "\x1b[1;33mA line \x1b[0;36mwith ANSI colours\x1b[0m as an ANSI screen holds them.\r\n";
  Bench("PrintColour, codes", coloured, [](zk::Run& r, const zk::Text& s) { zk::PrintColour(r, s); });
  Bench("PrintColour, plain", plain, [](zk::Run& r, const zk::Text& s) { zk::PrintColour(r, s); });
  Bench("Print, ANSI", ansi, [](zk::Run& r, const zk::Text& s) { zk::Print(r, s); });
  Bench("PrintDirect, plain", plain, [](zk::Run& r, const zk::Text& s) { zk::PrintDirect(r, s); });
  return 0;
}
