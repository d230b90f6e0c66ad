// Caller line throughput and cost, measured on the loopback:
//   1. bytes a second from SendRemote to a TCP client, unpaced (the serial
//      layer, the UART driver and its interrupt service, the emulated UART
//      and the caller line), against cat(1) writing the same bytes into the
//      same kind of socket;
//   2. the CPU an open, idle port costs while the door waits for a key;
//   3. how closely `pace` keeps to the programmed line speed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/run.h"
#include "bench_support.h"
#include "door/caller_port.h"
#include "host/line/caller_lines.h"
#include "platform/pc.h"
#include "platform/text.h"
#include "platform/uart.h"
#include "serial/port_layer.h"
#include "serial/uart_driver.h"
#include "term/output.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The calling thread's processor time: the door's alone, without the
// reader thread that stands for the caller.
double ThreadCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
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

// A door run on a PC with COM1 on `value`, the caller's port opened as door
// start-up opens it (at `baud`, 0 keeping the line's speed).
struct DoorRun {
  zk::pc::Pc pc;
  zk::Run run{pc};
  std::unique_ptr<zk::host::CallerLines> lines;
  DoorRun(const std::string& value, int32_t baud) {
    std::vector<std::string> values(8);
    values[0] = value;
    std::string err;
    lines = zk::host::CallerLines::FromValues(pc, values, err);
    if (!lines) {
      std::fprintf(stderr, "%s\n", err.c_str());
      std::exit(1);
    }
    zk::SerialLayerInit(run);
    zk::UartDriverInit(run);
    run.door.DoorConfig.SetComPort(1);
    run.door.DoorInfo.SetBaudRate(baud);
    // An hour's allowance from now, as door start-up leaves it: a wait for
    // room in the output ring keeps the time and idle limits.
    run.door.DoorInfo.SetSecondsLeft(3600);
    const auto now = static_cast<int32_t>(pc.ReadTickCount());
    run.term.RunStartTick = run.term.StatusTick = run.term.LastKeyTick = now;
    zk::SetUpCallerPort(run);
  }
  // Drains and closes the port as door shutdown does, then the line.
  void End() {
    zk::ReleaseCallerPort(run);
    lines.reset();
  }
};

// Pipeline: SendRemote into a line on a TCP connection.
struct Pipeline {
  double bytesPerSecond = 0, cpuNsPerByte = 0;
};
Pipeline PipelineRun(std::size_t total) {
  TcpPair pair;
  DoorRun door("fd:" + std::to_string(pair.server), 0);
  pair.server = -1;  // the line owns it now
  std::string chunk;
  for (int i = 0; i < 250; ++i) chunk.push_back(static_cast<char>('A' + i % 26));
  const zk::Text text(chunk);
  Reader reader(pair.client, total);
  auto start = Clock::now();
  const double cpu0 = ThreadCpuSeconds();
  for (std::size_t sent = 0; sent < total; sent += text.size()) zk::SendRemote(door.run, text);
  door.End();  // the last block leaves as the line closes
  const double cpu = ThreadCpuSeconds() - cpu0;
  reader.Join();
  if (reader.got < total) std::fprintf(stderr, "pipeline: only %zu of %zu bytes arrived\n", reader.got.load(), total);
  return {reader.got / Seconds(start, reader.last), cpu * 1e9 / static_cast<double>(total)};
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

// An open port with a connected caller who sends nothing, while the door
// waits for a key: the carrier, the receive ring and the keyboard, over and
// over, as its key loop does.
double IdleCpuShare(double seconds) {
  TcpPair pair;
  DoorRun door("fd:" + std::to_string(pair.server), 0);
  pair.server = -1;
  zk::PortRecord* port = door.run.door.CallerPort;
  double cpu0 = CpuSeconds();
  auto start = Clock::now();
  uint32_t lastTick = door.pc.ReadTickCount();
  while (Seconds(start, Clock::now()) < seconds) {
    if (!zk::PortCarrier(door.run, port)) std::abort();
    if (door.run.serial.DeviceOps.PortHasInput(door.run, port)) {
      uint8_t c = 0;
      door.run.serial.DeviceOps.PortReadChar(door.run, port, c);
    }
    if (door.pc.KeyPressed()) door.pc.ReadKey();
    lastTick = door.pc.ReadTickCount();
  }
  (void)lastTick;
  double share = (CpuSeconds() - cpu0) / Seconds(start, Clock::now());
  door.End();
  return share;
}

// Paced output at `baud` through SendRemote: characters a second against
// the line speed, and the share of a core the door took meanwhile (its
// own thread; the reader's is the caller's).
struct Paced {
  double ratio = 0, cpuShare = 0;
};
Paced PacedRun(uint32_t baud, double seconds) {
  TcpPair pair;
  DoorRun door("fd:" + std::to_string(pair.server) + ",pace", static_cast<int32_t>(baud));
  pair.server = -1;
  const double charsPerSecond = baud / 10.0;  // start, 8 data, stop
  const std::size_t total = static_cast<std::size_t>(charsPerSecond * seconds);
  const zk::Text text(std::string(200, 'p'));
  Reader reader(pair.client, total);
  const double cpu0 = ThreadCpuSeconds();
  const auto start = Clock::now();
  for (std::size_t sent = 0; sent < total; sent += text.size()) {
    std::size_t n = std::min(text.size(), total - sent);
    zk::SendRemote(door.run, n == text.size() ? text : zk::Text(std::string(n, 'p')));
  }
  door.End();
  reader.Join();
  const double cpu = (ThreadCpuSeconds() - cpu0) / Seconds(start, Clock::now());
  // The first character's own time is not inside first..last.
  double measured = (reader.got - 1) / Seconds(reader.first, reader.last);
  return {measured / charsPerSecond, cpu};
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t total = 32u << 20;
  if (argc > 1 && std::string(argv[1]) == "pipeline") {  // for profiling: pipeline [MiB]
    const Pipeline p = PipelineRun(argc > 2 ? std::stoul(argv[2]) << 20 : total);
    std::printf("%.1f MB/s, %.1f ns of the door's processor time per byte\n", p.bytesPerSecond / 1e6, p.cpuNsPerByte);
    return 0;
  }
  if (argc > 2 && std::string(argv[1]) == "paced") {  // for profiling: paced BAUD
    const Paced p = PacedRun(static_cast<uint32_t>(std::stoul(argv[2])), 3.0);
    std::printf("%.2f%% of line speed, %.1f%% of a core\n", p.ratio * 100, p.cpuShare * 100);
    return 0;
  }
  // The fastest of several runs, as the machine's neighbours only ever slow
  // one down; the processor time per byte of the median run.
  std::vector<Pipeline> runs;
  std::vector<double> loopMs;  // a fixed loop on the thread that is the door, before each run
  while (runs.size() < zk::bench::kThroughputRuns) {
    loopMs.push_back(zk::bench::FixedLoopMs());
    runs.push_back(PipelineRun(total));
  }
  std::sort(runs.begin(), runs.end(), [](const Pipeline& a, const Pipeline& b) { return a.bytesPerSecond < b.bytesPerSecond; });
  std::vector<double> perSecond;
  for (const Pipeline& p : runs) perSecond.push_back(p.bytesPerSecond);
  const zk::bench::Rates rates(std::move(perSecond));
  const auto [loopFast, loopSlow] = std::minmax_element(loopMs.begin(), loopMs.end());
  const Pipeline run = runs[runs.size() / 2];
  const double pipeline = rates.best();
  double cat = CatBytesPerSecond(total);
  double idle = IdleCpuShare(3.0);
  using zk::bench::Fmt;
  zk::bench::Row("serial_throughput: SendRemote to a loopback TCP client", Fmt("%.1f MB/s", pipeline / 1e6),
                 ">= 10 MB/s",
                 Fmt("cat %.1f MB/s; ", cat / 1e6) + rates.Describe(1e6, "MB/s") +
                     Fmt("; a fixed loop 1.0-%.1fx its fastest", *loopSlow / *loopFast),
                 pipeline >= 10e6);
  // cat writing a socket is not the door's work: the door's processor time
  // per byte says what SendRemote costs.
  zk::bench::Info("serial_throughput: SendRemote, the door's processor time per byte", Fmt("%.1f ns", run.cpuNsPerByte),
                  Fmt("the median run; the fastest %.1f ns", runs.back().cpuNsPerByte));
  zk::bench::Row("serial_throughput: idle open port, key loop waiting, share of a core", Fmt("%.3f%%", idle * 100),
                 "< 1%", "", idle < 0.01);
  for (uint32_t baud : {2400u, 19200u, 115200u}) {
    const Paced p = PacedRun(baud, baud >= 19200 ? 2.0 : 3.0);
    zk::bench::Row(Fmt("serial_throughput: paced output at %u bps, of line speed", baud), Fmt("%.2f%%", p.ratio * 100),
                   "99-101%", Fmt("%.0f chars/s", baud / 10.0), p.ratio >= 0.99 && p.ratio <= 1.01);
    const std::string cpuFigure = Fmt("serial_throughput: paced output at %u bps, share of a core", baud);
    if (baud == 115200)
      zk::bench::Row(cpuFigure, Fmt("%.1f%%", p.cpuShare * 100), "<= 5%", "", p.cpuShare <= 0.05);
    else
      zk::bench::Info(cpuFigure, Fmt("%.1f%%", p.cpuShare * 100));
  }
  return 0;
}
