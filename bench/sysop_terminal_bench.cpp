// What the sysop's terminal costs: a platform call with the terminal on the
// host loop (its watch and its frame checks on the passes), and the
// renderer's frames (time and bytes) for a whole new screen and for one
// changed cell.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench_support.h"
#include "host/console/renderer.h"
#include "host/console/sysop_terminal.h"
#include "platform/pc.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the clock itself, so the measured span ends at this call; call it right after the timed
// loop.
double NsPer(Clock::time_point start, long n) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(n);
}

void BenchPlatformCalls() {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(master);
  unlockpt(master);
  std::string path = ptsname(master);
  // Non-blocking, so the drain thread's read returns when no output is waiting; a blocking read
  // could keep the join below from finishing.
  fcntl(master, F_SETFL, O_NONBLOCK);
  bool stop = false;
  std::thread drain([&] {
    char buf[65536];
    while (!stop) {
      // Zero or an error, as when nothing is waiting, means a 1 ms sleep instead of a spin that
      // would take processor time during the timing.
      if (read(master, buf, sizeof buf) <= 0) usleep(1000);
    }
  });
  for (bool withTerminal : {false, true}) {
    zk::pc::PcOptions o;
    o.environment = {{zk::host::kConsoleVariable, withTerminal ? "tty:" + path : "none"}};
    zk::pc::Pc pc(std::move(o));
    std::string error;
    // Declared after pc, so it is destroyed first in each round, while the PC it was opened on
    // still exists.
    auto term = zk::host::OpenSysopTerminal(pc, error);
    constexpr long kCalls = 2'000'000;
    auto start = Clock::now();
    for (long i = 0; i < kCalls; ++i) pc.In(0x3FD);  // a UART status poll
    zk::bench::Info(std::string("sysop_terminal: platform call (In), ") + (withTerminal ? "with terminal" : "headless"),
                    zk::bench::Fmt("%.1f ns", NsPer(start, kCalls)));
  }
  stop = true;
  // Joined before the close, since the thread reads from master.
  drain.join();
  close(master);
}

void BenchFrames() {
  zk::host::ScreenImage a, b;
  for (int i = 0; i < zk::host::ScreenImage::kCells; ++i) {
    // The high bytes differ in every cell (0x1E here, 1 to 7 in b), so switching images leaves no
    // cell equal.
    a.cells[i] = static_cast<uint16_t>(0x1E00 | (i % 256));
    b.cells[i] = static_cast<uint16_t>(((i % 7 + 1) << 8) | (0xB0 + i % 40));
  }
  zk::host::ScreenPainter p;
  std::string out;
  constexpr long kFrames = 2000;
  std::size_t bytes = 0;
  auto start = Clock::now();
  for (long i = 0; i < kFrames; ++i) {
    out.clear();
    p.Paint(i % 2 ? a : b, out);
    bytes += out.size();
  }
  zk::bench::Info("sysop_terminal: frame, whole screen new", zk::bench::Fmt("%.1f us", NsPer(start, kFrames) / 1000),
                  zk::bench::Fmt("%.0f bytes", static_cast<double>(bytes / kFrames)));
  bytes = 0;
  start = Clock::now();
  for (long i = 0; i < kFrames; ++i) {
    // The first loop ended on a (i = 1999 is odd), so p last painted a and even the first frame
    // here differs by one cell. 37 shares no factor with 2000, so the 2000 frames each change a
    // different cell: 0, 37, 74 and so on.
    a.cells[(i * 37) % 2000] ^= 1;
    out.clear();
    p.Paint(a, out);
    bytes += out.size();
  }
  zk::bench::Info("sysop_terminal: frame, one cell changed", zk::bench::Fmt("%.1f us", NsPer(start, kFrames) / 1000),
                  zk::bench::Fmt("%.0f bytes", static_cast<double>(bytes / kFrames)));
}

}  // namespace

int main() {
  BenchPlatformCalls();
  BenchFrames();
}
