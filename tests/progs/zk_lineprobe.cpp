// Test program: a serial port on the PC model, driven by its UART registers
// (polled, no interrupts), over the connection ZELKORAN_COM<n> names. It
// sends what it is told, echoes or counts what it receives, and ends when
// the carrier drops or enough has arrived.
//
//   zk_lineprobe [--com N] [--send TEXT] [--send-file PATH] [--echo]
//                [--bracket] [--expect N] [--baud B]
//
// TEXT understands \r, \n, \e and \xHH. --bracket echoes each byte as <c>.
// On standard error at the end: "received N bytes: hh hh ..." and
// "carrier lost" or "done".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>

#include "host/line/caller_lines.h"
#include "host/proc/signals.h"
#include "platform/pc.h"
#include "platform/uart.h"

namespace {

std::string Unescape(const char* s) {
  std::string out;
  for (; *s; ++s) {
    if (*s != '\\' || !s[1]) {
      out.push_back(*s);
      continue;
    }
    ++s;
    switch (*s) {
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      case 'e': out.push_back('\x1b'); break;
      case 'x': {
        char hex[3] = {s[1], s[1] ? s[2] : '\0', 0};
        out.push_back(static_cast<char>(std::strtol(hex, nullptr, 16)));
        s += 2;
        break;
      }
      default: out.push_back(*s);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zk;
  int com = 1;
  bool echo = false, bracket = false;
  long expect = -1;
  long baud = 0;
  std::deque<uint8_t> queue;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--com") com = std::atoi(next());
    else if (a == "--send") for (char c : Unescape(next())) queue.push_back(static_cast<uint8_t>(c));
    else if (a == "--send-file") {
      std::ifstream f(next(), std::ios::binary);
      std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      for (char c : data) queue.push_back(static_cast<uint8_t>(c));
    } else if (a == "--echo") echo = true;
    else if (a == "--bracket") bracket = true;
    else if (a == "--expect") expect = std::atol(next());
    else if (a == "--baud") baud = std::atol(next());
    else {
      std::fprintf(stderr, "zk_lineprobe: unknown argument %s\n", a.c_str());
      return 2;
    }
  }

  pc::Pc pc;
  host::Signals signals(pc);
  std::string error;
  auto lines = host::CallerLines::FromEnvironment(pc, error, &signals);
  if (!lines) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  pc::Uart* uart = lines->UartFor(com);
  if (!uart) {
    std::fprintf(stderr, "zk_lineprobe: no UART at COM%d\n", com);
    return 1;
  }
  const uint16_t b = uart->base();
  if (baud > 0) {
    uint16_t div = static_cast<uint16_t>(pc::kUartDivisorBase / baud);
    pc.Out(b + pc::kUartLcr, pc::kLcrDlab | 0x03);
    pc.Out(b + pc::kUartDll, div & 0xFF);
    pc.Out(b + pc::kUartDlm, div >> 8);
    pc.Out(b + pc::kUartLcr, 0x03);
  }
  pc.Out(b + pc::kUartFcr, pc::kFcrEnable | pc::kFcrRxReset | pc::kFcrTxReset);
  pc.Out(b + pc::kUartMcr, pc::kMcrDtr | pc::kMcrRts);

  std::string received;
  bool carrier = true;
  for (;;) {
    bool busy = false;
    uint8_t lsr = pc.In(b + pc::kUartLsr);
    if (lsr & pc::kLsrDataReady) {
      uint8_t c = pc.In(b + pc::kUartRbr);
      received.push_back(static_cast<char>(c));
      if (bracket) {
        queue.push_back('<');
        queue.push_back(c);
        queue.push_back('>');
      } else if (echo) {
        queue.push_back(c);
      }
      busy = true;
    }
    if (!queue.empty() && (lsr & pc::kLsrThre)) {
      pc.Out(b + pc::kUartThr, queue.front());
      queue.pop_front();
      busy = true;
    }
    if (!(pc.In(b + pc::kUartMsr) & pc::kMsrDcd)) {
      // What arrived before the end still counts.
      while (pc.In(b + pc::kUartLsr) & pc::kLsrDataReady) received.push_back(static_cast<char>(pc.In(b + pc::kUartRbr)));
      carrier = false;
      break;
    }
    if (expect >= 0 && static_cast<long>(received.size()) >= expect && queue.empty() &&
        (pc.In(b + pc::kUartLsr) & pc::kLsrTemt))
      break;
    if (!busy) pc.NoteCheck();
  }

  std::fprintf(stderr, "received %zu bytes:", received.size());
  for (std::size_t i = 0; i < received.size() && i < 64; ++i)
    std::fprintf(stderr, " %02x", static_cast<unsigned char>(received[i]));
  std::fprintf(stderr, "\n%s\n", carrier ? "done" : "carrier lost");
  return 0;
}
