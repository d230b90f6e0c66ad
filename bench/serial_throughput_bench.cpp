// Caller line throughput and cost, measured on the loopback:
//   1. bytes a second from the UART's transmitter to a TCP client, unpaced,
//      against cat(1) writing the same bytes into the same kind of socket;
//   2. the CPU an open, idle port costs while the program waits for a key;
//   3. how closely `pace` keeps to the programmed line speed.
// The program drives the UART by its registers the way a polled driver does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/caller_lines.h"
#include "platform/pc.h"
#include "platform/uart.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// A connected loopback TCP pair: server side for the door, client side for the reader.
struct TcpPair {
  int server = -1, client = -1;
  TcpPair() {
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l, 1) != 0) std::abort();
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    client = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    server = accept(l, nullptr, nullptr);
    close(l);
  }
  ~TcpPair() {
    if (server >= 0) close(server);
    if (client >= 0) close(client);
  }
};

// Reads until `expect` bytes have come (or the end); the time from the first
// byte to the last.
struct Reader {
  std::thread t;
  std::atomic<std::size_t> got{0};
  Clock::time_point first, last;
  Reader(int fd, std::size_t expect) {
    t = std::thread([this, fd, expect] {
      std::vector<char> buf(1 << 16);
      std::size_t n = 0;
      while (n < expect) {
        ssize_t r = recv(fd, buf.data(), buf.size(), 0);
        if (r <= 0) break;
        if (n == 0) first = Clock::now();
        n += static_cast<std::size_t>(r);
        last = Clock::now();
      }
      got = n;
    });
  }
  void Join() { t.join(); }
};

std::vector<std::string> PortValue(const std::string& value) {
  std::vector<std::string> v(8);
  v[0] = value;
  return v;
}

// Pipeline: the UART's transmitter into a line on a TCP connection.
double PipelineBytesPerSecond(std::size_t total) {
  TcpPair pair;
  zk::pc::Pc pc;
  std::string err;
  auto lines = zk::host::CallerLines::FromValues(pc, PortValue("fd:" + std::to_string(pair.server)), err);
  if (!lines) {
    std::fprintf(stderr, "%s\n", err.c_str());
    std::exit(1);
  }
  pair.server = -1;  // the line owns it now
  const uint16_t b = lines->UartFor(1)->base();
  pc.Out(b + zk::pc::kUartFcr, zk::pc::kFcrEnable);
  Reader reader(pair.client, total);
  auto start = Clock::now();
  std::size_t sent = 0;
  while (sent < total) {
    // As a driver does: wait for the holding register, then fill the FIFO.
    if (!(pc.In(b + zk::pc::kUartLsr) & zk::pc::kLsrThre)) {
      pc.NoteCheck();
      continue;
    }
    for (int i = 0; i < zk::pc::kUartFifoSize && sent < total; ++i, ++sent)
      pc.Out(b + zk::pc::kUartThr, static_cast<uint8_t>('A' + sent % 26));
  }
  lines.reset();  // the last block leaves as the line closes
  reader.Join();
  if (reader.got != total) std::fprintf(stderr, "pipeline: only %zu of %zu bytes arrived\n", reader.got.load(), total);
  return total / Seconds(start, reader.last);
}

// cat(1) writing the same amount into the same kind of socket.
double CatBytesPerSecond(std::size_t total) {
  char path[] = "/tmp/zk-bench-XXXXXX";
  int fd = mkstemp(path);
  std::string block(1 << 16, 'A');
  for (std::size_t w = 0; w < total; w += block.size())
    if (write(fd, block.data(), std::min(block.size(), total - w)) < 0) std::abort();
  close(fd);
  TcpPair pair;
  Reader reader(pair.client, total);
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pair.server, STDOUT_FILENO);
    execlp("cat", "cat", path, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pair.server);
  pair.server = -1;
  waitpid(pid, nullptr, 0);
  reader.Join();
  unlink(path);
  return total / Seconds(start, reader.last);
}

// An open port with a connected caller who sends nothing, while the program
// waits for a key as the door's key loop does.
double IdleCpuShare(double seconds) {
  TcpPair pair;
  zk::pc::Pc pc;
  std::string err;
  auto lines = zk::host::CallerLines::FromValues(pc, PortValue("fd:" + std::to_string(pair.server)), err);
  if (!lines) std::exit(1);
  pair.server = -1;
  const uint16_t b = lines->UartFor(1)->base();
  double cpu0 = CpuSeconds();
  auto start = Clock::now();
  while (Seconds(start, Clock::now()) < seconds) {
    if (pc.In(b + zk::pc::kUartLsr) & zk::pc::kLsrDataReady) pc.In(b + zk::pc::kUartRbr);
    pc.In(b + zk::pc::kUartMsr);
    if (pc.KeyPressed()) pc.ReadKey();
  }
  return (CpuSeconds() - cpu0) / Seconds(start, Clock::now());
}

// Paced output at `baud`: characters a second against the line speed.
double PacedRatio(uint32_t baud, double seconds) {
  TcpPair pair;
  zk::pc::Pc pc;
  std::string err;
  auto lines = zk::host::CallerLines::FromValues(pc, PortValue("fd:" + std::to_string(pair.server) + ",pace"), err);
  if (!lines) std::exit(1);
  pair.server = -1;
  const uint16_t b = lines->UartFor(1)->base();
  uint16_t div = static_cast<uint16_t>(zk::pc::kUartDivisorBase / baud);
  pc.Out(b + zk::pc::kUartLcr, zk::pc::kLcrDlab | 0x03);
  pc.Out(b + zk::pc::kUartDll, div & 0xFF);
  pc.Out(b + zk::pc::kUartDlm, div >> 8);
  pc.Out(b + zk::pc::kUartLcr, 0x03);
  pc.Out(b + zk::pc::kUartFcr, zk::pc::kFcrEnable);
  const double charsPerSecond = baud / 10.0;  // start, 8 data, stop
  const std::size_t total = static_cast<std::size_t>(charsPerSecond * seconds);
  Reader reader(pair.client, total);
  std::size_t sent = 0;
  while (sent < total) {
    if (!(pc.In(b + zk::pc::kUartLsr) & zk::pc::kLsrThre)) {
      pc.NoteCheck();
      continue;
    }
    for (int i = 0; i < zk::pc::kUartFifoSize && sent < total; ++i, ++sent) pc.Out(b + zk::pc::kUartThr, 'p');
  }
  while (!(pc.In(b + zk::pc::kUartLsr) & zk::pc::kLsrTemt)) pc.NoteCheck();
  lines.reset();
  reader.Join();
  // The first character's own time is not inside first..last.
  double measured = (total - 1) / Seconds(reader.first, reader.last);
  return measured / charsPerSecond;
}

}  // namespace

int main() {
  const std::size_t total = 64u << 20;
  double pipeline = PipelineBytesPerSecond(total);
  double cat = CatBytesPerSecond(total);
  double idle = IdleCpuShare(3.0);
  std::printf("serial_throughput: UART to loopback TCP client, unpaced: %8.1f MB/s   (target >= 10 MB/s)\n",
              pipeline / 1e6);
  std::printf("serial_throughput: cat into the same kind of socket:     %8.1f MB/s\n", cat / 1e6);
  std::printf("serial_throughput: pipeline / cat:                        %8.3f      (target >= 0.200)\n",
              pipeline / cat);
  std::printf("serial_throughput: idle open port, key loop waiting:      %8.3f %% of a core (target < 1 %%)\n",
              idle * 100);
  for (uint32_t baud : {2400u, 19200u, 115200u}) {
    double ratio = PacedRatio(baud, baud >= 19200 ? 2.0 : 3.0);
    std::printf("serial_throughput: pace at %6u bps:                    %8.2f %% of line speed (target 98-102 %%)\n",
                baud, ratio * 100);
  }
  return 0;
}
