// The heartbeat of a waiting door: what a door costs while it waits in
// ReadLine for a caller who types nothing, how fast a caller's key comes
// back as its echo, how soon the first byte reaches the caller, and how much
// memory a waiting door holds.
//
// The door runs as a process of its own: this program started again with
// --door, which goes through the door's start-up on the PC model with
// ZELKORAN_COM1=tcp:127.0.0.1:<port> (no sysop terminal) and then waits in
// ReadLine for ever, as a menu does. Beside it, in the same run, two
// references this program builds itself: a spin loop (a whole core) and a
// bare echo server blocking in poll() on a loopback TCP socket (the floor
// for the echo time).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/startup.h"
#include "host/caller_lines.h"
#include "host/signals.h"
#include "platform/pc.h"
#include "serial/port_layer.h"
#include "serial/tick_timer.h"
#include "serial/uart_driver.h"
#include "session/records.h"
#include "term/line_input.h"
#include "term/output.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kIdleSeconds = 10.0;
constexpr int kEchoKeys = 2000;
constexpr double kIdleTargetPercent = 0.05;
constexpr double kMedianTargetRatio = 1.5;
constexpr double kP99TargetRatio = 3.0;
constexpr double kFirstByteTargetMs = 10.0;
constexpr double kRssTargetMb = 8.0;
constexpr const char* kPrompt = "Command? ";
constexpr int kDoorStartLimitMs = 10000;
constexpr int kReadLimitSeconds = 10;  // a door that stops answering fails the run
constexpr uint8_t kLineLength = 40;
constexpr int kLineKeys = kLineLength - 1;

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::exit(2);
}

double Since(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

// ---- The door side -----------------------------------------------------------

int DoorMain() {
  zk::pc::PcOptions options;
  options.args = {"1"};
  zk::pc::Pc pc(std::move(options));
  zk::host::Signals signals(pc);
  std::string error;
  std::unique_ptr<zk::host::CallerLines> lines = zk::host::CallerLines::FromEnvironment(pc, error, &signals);
  if (!lines) {
    std::fprintf(stderr, "door: %s\n", error.c_str());
    return 1;
  }
  zk::Run run(pc);
  try {
    zk::StartUp(run);
    for (;;) {
      zk::Print(run, kPrompt);
      zk::ReadLine(run, kLineLength);
    }
  } catch (const zk::pc::ProgramHalt& h) {
    return h.code;
  }
}

// A BBS directory with the records of a remote run on COM1.
std::string MakeBbs() {
  char tmpl[] = "/tmp/zk-bench-XXXXXX";
  if (!mkdtemp(tmpl)) Die("mkdtemp");
  const std::string dir = tmpl;
  zk::ConfigRecord config;
  config.SetSysopName("Marta Vell");
  config.SetWorkDirectory(dir);
  config.SetCaptureDirectory(dir);
  config.SetComPort(1);
  config.SetStatusForeground(15);
  config.SetStatusBackground(1);
  zk::DoorRecord door;
  door.SetUserName("Oskar Brand");
  door.SetUserLocation("Fenwick Harbour");
  door.SetSecondsLeft(3600);
  door.SetGraphicsText("ANS");
  door.SetLocalMode(0);
  door.SetStatusLineOn(1);
  door.SetBaudRate(38400);
  std::ofstream(dir + "/CONFIG.1", std::ios::binary)
      .write(reinterpret_cast<const char*>(config.data()), static_cast<std::streamsize>(config.size()));
  std::ofstream(dir + "/SXDOOR.1", std::ios::binary)
      .write(reinterpret_cast<const char*>(door.data()), static_cast<std::streamsize>(door.size()));
  return dir;
}

// ---- Sockets and processes ------------------------------------------------------

int Listener(uint16_t& port) {
  int l = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l, 1) != 0) Die("listen");
  getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return l;
}

void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The reference echo server: blocks in poll() and echoes what it reads.
[[noreturn]] void EchoServer(int listener) {
  int c = accept(listener, nullptr, nullptr);
  if (c < 0) _exit(1);
  NoDelay(c);
  char buf[4096];
  for (;;) {
    pollfd p{c, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) continue;
    ssize_t n = read(c, buf, sizeof buf);
    if (n <= 0) _exit(0);
    if (write(c, buf, static_cast<std::size_t>(n)) != n) _exit(1);
  }
}

// CPU time of a process in nanoseconds (scheduler statistics).
uint64_t CpuNs(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
  uint64_t ns = 0;
  f >> ns;
  return ns;
}

// A field of /proc/<pid>/status, as a number.
uint64_t StatusField(pid_t pid, const std::string& name) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind(name + ":", 0) == 0) {
      std::istringstream in(line.substr(name.size() + 1));
      uint64_t v = 0;
      in >> v;
      return v;
    }
  }
  return 0;
}

uint64_t Switches(pid_t pid) {
  return StatusField(pid, "voluntary_ctxt_switches") + StatusField(pid, "nonvoluntary_ctxt_switches");
}

// Reads exactly n bytes (or fails).
bool ReadExactly(int fd, char* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, buf + got, n - got);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// Reads until the text has come (or fails).
bool ReadUntil(int fd, const std::string& text) {
  std::string seen;
  char c;
  while (seen.size() < text.size() || seen.compare(seen.size() - text.size(), text.size(), text) != 0) {
    if (read(fd, &c, 1) != 1) return false;
    seen += c;
  }
  return true;
}

struct Latency {
  double median = 0, p99 = 0;
};

Latency Summarise(std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  Latency l;
  l.median = us[us.size() / 2];
  l.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  return l;
}

// Keys back to back: each is sent when the echo of the one before is in.
// The door's line holds 40 characters: after 39 letters an Enter (untimed)
// ends it, and the next key goes after the prompt that follows.
Latency EchoTimes(int fd, bool door) {
  std::vector<double> us;
  us.reserve(kEchoKeys);
  char buf[8];
  for (int i = 0; i < kEchoKeys; ++i) {
    const auto t0 = Clock::now();
    if (write(fd, "a", 1) != 1 || !ReadExactly(fd, buf, 1)) Die("echo");
    us.push_back(Since(t0) * 1e6);
    if (buf[0] != 'a') Die("echo: a different byte came back");
    if (door && i % kLineKeys == kLineKeys - 1) {
      if (write(fd, "\r", 1) != 1 || !ReadUntil(fd, kPrompt)) Die("echo: the prompt after Enter");
    }
  }
  return Summarise(us);
}

// The spin reference: a busy loop for a second, measured the same way.
double SpinPercent() {
  pid_t pid = fork();
  if (pid == 0) {
    volatile uint64_t n = 0;
    const auto t0 = Clock::now();
    while (Since(t0) < 1.5) n = n + 1;
    _exit(0);
  }
  usleep(200000);
  const uint64_t c0 = CpuNs(pid);
  const auto t0 = Clock::now();
  usleep(1000000);
  const double pct = (CpuNs(pid) - c0) / 1e9 / Since(t0) * 100.0;
  waitpid(pid, nullptr, 0);
  return pct;
}

// The part of start-up that waits for the BIOS tick: the tick timer's
// calibration counts polls between two tick edges.
double CalibrationMs() {
  zk::pc::PcOptions options;
  options.useProcessEnvironment = false;
  zk::pc::Pc pc(std::move(options));
  zk::Run run(pc);
  zk::SerialLayerInit(run);
  zk::UartDriverInit(run);
  const auto t0 = Clock::now();
  zk::TimerInit(run);
  return Since(t0) * 1e3;
}

const char* Mark(bool ok) { return ok ? "ok" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--door") == 0) return DoorMain();

  const double spin = SpinPercent();
  const double calibrationMs = CalibrationMs();

  // The echo server.
  uint16_t echoPort = 0;
  int echoListener = Listener(echoPort);
  pid_t echoPid = fork();
  if (echoPid == 0) EchoServer(echoListener);
  close(echoListener);
  int echo = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(echoPort);
  if (connect(echo, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Die("connect echo");
  NoDelay(echo);

  // The door, connecting out to us as its caller.
  const std::string bbs = MakeBbs();
  uint16_t callerPort = 0;
  int callerListener = Listener(callerPort);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string comValue = "ZELKORAN_COM1=tcp:127.0.0.1:" + std::to_string(callerPort);
  std::string systemValue = "SYSTEM=" + bbs;
  const auto started = Clock::now();
  pid_t doorPid = fork();
  if (doorPid == 0) {
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "ZELKORAN_", 9) != 0 && std::strncmp(*e, "SYSTEM=", 7) != 0) env.push_back(*e);
    std::string audio = "ZELKORAN_AUDIO=none";
    env.push_back(comValue.data());
    env.push_back(systemValue.data());
    env.push_back(audio.data());
    env.push_back(nullptr);
    char door[] = "--door";
    char* args[] = {const_cast<char*>(self.c_str()), door, nullptr};
    execve(self.c_str(), args, env.data());
    _exit(127);
  }
  // A door that cannot start never connects: give up rather than hang.
  pollfd waiting{callerListener, POLLIN, 0};
  if (poll(&waiting, 1, kDoorStartLimitMs) != 1) {
    std::filesystem::remove_all(bbs);
    std::fprintf(stderr, "keyloop_idle: the door did not connect\n");
    return 1;
  }
  int caller = accept(callerListener, nullptr, nullptr);
  if (caller < 0) Die("accept door");
  timeval limit{kReadLimitSeconds, 0};
  setsockopt(caller, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  close(callerListener);
  NoDelay(caller);
  char first = 0;
  if (!ReadExactly(caller, &first, 1)) Die("door's first byte");
  const double firstByteMs = Since(started) * 1e3;
  if (!ReadUntil(caller, std::string(kPrompt).substr(1))) Die("door's prompt");

  // Both wait: the door in ReadLine, the echo server in poll().
  usleep(300000);
  const uint64_t door0 = CpuNs(doorPid), echo0 = CpuNs(echoPid);
  const uint64_t doorSw0 = Switches(doorPid), echoSw0 = Switches(echoPid);
  const auto idle0 = Clock::now();
  usleep(static_cast<useconds_t>(kIdleSeconds * 1e6));
  const double idleSec = Since(idle0);
  const double doorIdle = (CpuNs(doorPid) - door0) / 1e9 / idleSec * 100.0;
  const double echoIdle = (CpuNs(echoPid) - echo0) / 1e9 / idleSec * 100.0;
  const double doorWakes = (Switches(doorPid) - doorSw0) / idleSec;
  const double echoWakes = (Switches(echoPid) - echoSw0) / idleSec;
  const double rssMb = StatusField(doorPid, "VmRSS") / 1024.0;

  const Latency floor = EchoTimes(echo, false);
  const Latency door = EchoTimes(caller, true);

  close(caller);  // the carrier drops: the door ends through its key loop
  close(echo);
  int status = 0;
  waitpid(doorPid, &status, 0);
  waitpid(echoPid, nullptr, 0);
  std::filesystem::remove_all(bbs);

  const double medianRatio = door.median / floor.median;
  const double p99Ratio = door.p99 / floor.p99;
  std::printf("keyloop_idle: references: spin loop %.1f%% of a core; echo server idle %.4f%% (%.1f wake-ups/s)\n",
              spin, echoIdle, echoWakes);
  std::printf("keyloop_idle: door waiting in ReadLine %.0f s: %.4f%% of a core, %.1f wake-ups/s"
              "   (target < %.2f%%) %s\n",
              idleSec, doorIdle, doorWakes, kIdleTargetPercent, Mark(doorIdle < kIdleTargetPercent));
  std::printf("keyloop_idle: key to echo, median: door %.1f us, echo server %.1f us, %.2fx"
              "   (target <= %.1fx) %s\n",
              door.median, floor.median, medianRatio, kMedianTargetRatio, Mark(medianRatio <= kMedianTargetRatio));
  std::printf("keyloop_idle: key to echo, p99:    door %.1f us, echo server %.1f us, %.2fx"
              "   (target <= %.1fx) %s\n",
              door.p99, floor.p99, p99Ratio, kP99TargetRatio, Mark(p99Ratio <= kP99TargetRatio));
  std::printf("keyloop_idle: start to the first byte at the caller: %.2f ms   (target < %.0f ms) %s\n", firstByteMs,
              kFirstByteTargetMs, Mark(firstByteMs < kFirstByteTargetMs));
  std::printf("keyloop_idle:   of which the tick timer's calibration waits for two tick edges: %.2f ms here\n",
              calibrationMs);
  std::printf("keyloop_idle: resident memory of the waiting door: %.2f MB   (target < %.0f MB) %s\n", rssMb,
              kRssTargetMb, Mark(rssMb < kRssTargetMb));
  std::printf("keyloop_idle: door exit after carrier loss: %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
