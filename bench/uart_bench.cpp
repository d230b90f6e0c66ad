// What the emulated UART costs per byte, unpaced, on a memory line: the
// register accesses an interrupt-driven driver makes for each byte it sends
// (IIR, LSR, IER, LSR, THR) and for each byte it receives (IIR, RBR, LSR),
// through the PC's port calls, which also run the host loop every time.
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_support.h"
#include "platform/pc.h"
#include "platform/uart.h"
#include "support/memory_line.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace zk::pc;

constexpr uint16_t kBase = 0x3F8;

std::unique_ptr<Pc> MakePc() {
  PcOptions o;
  o.clock = std::make_unique<ManualClock>(0);
  o.useProcessEnvironment = false;
  return std::make_unique<Pc>(std::move(o));
}

void Report(const char* what, Clock::time_point start, long bytes) {
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  zk::bench::Info(std::string("uart: ") + what, zk::bench::Fmt("%.1f ns/byte", ns / bytes),
                  zk::bench::Fmt("%.1f MB/s", bytes * 1e3 / ns));
}

void BenchTransmit(UartType type, const char* what) {
  auto pc = MakePc();
  MemoryLine line;
  Uart uart(*pc, type, kBase, 4);
  uart.Attach(&line);
  uart.Install();
  pc->Out(kBase + kUartMcr, kMcrDtr | kMcrRts | kMcrOut2);
  constexpr long kBytes = 4'000'000;
  auto start = Clock::now();
  for (long i = 0; i < kBytes; ++i) {
    (void)pc->In(kBase + kUartIir);
    (void)pc->In(kBase + kUartLsr);
    pc->Out(kBase + kUartIer, 0x0F);
    while (!(pc->In(kBase + kUartLsr) & kLsrThre)) {
    }
    pc->Out(kBase + kUartThr, static_cast<uint8_t>(i));
    if (line.transmitted().size() > (1u << 20)) line.TakeTransmitted();
  }
  Report(what, start, kBytes);
}

void BenchReceive() {
  auto pc = MakePc();
  MemoryLine line;
  Uart uart(*pc, UartType::U16550A, kBase, 4);
  uart.Attach(&line);
  uart.Install();
  pc->Out(kBase + kUartIer, kIerRxData);
  constexpr long kBytes = 4'000'000;
  constexpr long kChunk = 4096;
  std::string chunk(kChunk, 'r');
  long got = 0;
  auto start = Clock::now();
  while (got < kBytes) {
    if (line.pending() == 0) line.Send(chunk);
    if ((pc->In(kBase + kUartIir) & 0x0F) == kIirRxData) {
      (void)pc->In(kBase + kUartRbr);
      (void)pc->In(kBase + kUartLsr);
      ++got;
    }
  }
  Report("receive, no FIFO", start, kBytes);
}

}  // namespace

int main() {
  BenchTransmit(UartType::U16550A, "transmit, 16550A");
  BenchTransmit(UartType::U8250, "transmit, 8250");
  BenchReceive();
  return 0;
}
