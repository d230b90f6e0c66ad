// What the benchmark programs share: the table rows that scripts/bench.py
// gathers into one table (and fails on), loopback sockets, the bare poll()
// echo server that is the floor for every echo time, figures of a process
// read from /proc, and the real door started on a pty with a BBS of its own.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "session/records.h"

namespace zk::bench {

using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

[[noreturn]] inline void Die(const char* what) {
  std::fprintf(stderr, "bench: %s: %s\n", what, errno ? std::strerror(errno) : "failed");
  std::exit(2);
}

// ---- The table -------------------------------------------------------------------
// One row: a tab-separated line that starts with "@row". scripts/bench.py
// prints every row of every program in one table and fails when a row says
// MISSED. A row without a target is shown as a figure only ("info").

inline void Row(const std::string& figure, const std::string& measured, const std::string& target,
                const std::string& reference, bool ok) {
  std::printf("@row\t%s\t%s\t%s\t%s\t%s\n", figure.c_str(), measured.c_str(), target.c_str(), reference.c_str(),
              ok ? "ok" : "MISSED");
  std::fflush(stdout);
}

inline void Info(const std::string& figure, const std::string& measured, const std::string& reference = "") {
  std::printf("@row\t%s\t%s\t-\t%s\tinfo\n", figure.c_str(), measured.c_str(), reference.c_str());
  std::fflush(stdout);
}

template <class... Args>
std::string Fmt(const char* format, Args... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

// ---- Sockets ---------------------------------------------------------------------

inline void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A listening socket on a free port of 127.0.0.1.
inline int Listener(uint16_t& port, int backlog = 4) {
  int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (l < 0 || bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l, backlog) != 0) Die("listen");
  getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return l;
}

inline int Connect(uint16_t port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Die("connect");
  NoDelay(s);
  return s;
}

// Accepts one connection within the time, or returns -1.
inline int AcceptWithin(int listener, int ms) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, ms) != 1) return -1;
  int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (c >= 0) NoDelay(c);
  return c;
}

// Reads until the text has come; false on end of file, error or time-out.
inline bool ReadUntil(int fd, const std::string& text, int ms = 10000, std::size_t* bytes = nullptr) {
  std::string seen;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  char buf[65536];
  for (;;) {
    const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) != 1) return false;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    if (bytes) *bytes += static_cast<std::size_t>(n);
    seen.append(buf, static_cast<std::size_t>(n));
    if (seen.find(text) != std::string::npos) return true;
    // Keep only a tail that can still hold the start of the text.
    if (seen.size() > text.size() * 2 + 65536) seen.erase(0, seen.size() - text.size());
  }
}

// The floor for an echo: a process that blocks in poll() on one loopback
// connection and writes back what it reads; fd is the connection to it.
struct EchoServer {
  pid_t pid = -1;
  int fd = -1;

  EchoServer() {
    uint16_t port = 0;
    int l = Listener(port);
    pid = fork();
    if (pid < 0) Die("fork");
    if (pid == 0) {
      int c = accept(l, nullptr, nullptr);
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
    close(l);
    fd = Connect(port);
  }
  ~EchoServer() {
    close(fd);
    waitpid(pid, nullptr, 0);
  }
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;
};

// ---- Latency ---------------------------------------------------------------------

struct Latency {
  double median = 0, p99 = 0;  // microseconds
};

inline Latency Summarise(std::vector<double> us) {
  Latency l;
  if (us.empty()) return l;
  std::sort(us.begin(), us.end());
  l.median = us[us.size() / 2];
  l.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  return l;
}

// Time from writing one key to its echo coming back, in microseconds; the
// echo is the key's byte arriving (a door may send colour codes before it).
inline double EchoOnce(int fd, char key) {
  const auto t0 = Clock::now();
  if (write(fd, &key, 1) != 1) Die("echo: write");
  if (!ReadUntil(fd, std::string(1, key), 5000)) Die("echo: no echo within 5 s");
  return Since(t0) * 1e6;
}

// The echo at the reason prompt (55 characters wide).
inline constexpr int kEchoBlockKeys = 20;

// A letter (timed) and a backspace that takes it off again, so that the
// field never fills; the same two keys to the echo server.
inline double DoorKey(int caller) {
  const double us = EchoOnce(caller, 'a');
  if (write(caller, "\b", 1) != 1 || !ReadUntil(caller, "\b \b", 5000)) Die("prompt: backspace");
  return us;
}

inline double FloorKey(int echo) {
  const double us = EchoOnce(echo, 'a');
  if (write(echo, "\b", 1) != 1 || !ReadUntil(echo, "\b", 5000)) Die("floor: backspace");
  return us;
}

// Where the echo is measured: the caller (this thread) on one processor, the
// door and the echo server both on another, as a caller's packets come in
// on a processor of the network's, not the door's. Left to the scheduler, one and
// the same server answers in 12 us or in 50 us run by run, as a wake-up
// stays on a processor or crosses to another; pinned, the door and its
// floor meet the same path.
struct EchoPlaces {
  int caller = 0, servers = 0;
};

inline EchoPlaces ChooseEchoPlaces() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> allowed;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) allowed.push_back(c);
  if (allowed.empty()) return {};
  return {allowed.front(), allowed.size() > 1 ? allowed[1] : allowed.front()};
}

inline void PinTo(pid_t tid, int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(tid, sizeof set, &set);
}

// Keys at the door's reason prompt, in blocks taking turns between the echo
// server and the door, so that both meet the same load of the machine; with
// a gap before each key (0: back to back). The door's and the server's main
// threads are pinned to one processor, this thread to another, for the
// measurement (all three get their processors back afterwards); or all
// three on one processor, where no wake-up crosses and the door's own work
// shows most.
inline void PromptEcho(int caller, pid_t doorPid, const EchoServer& echo, int keys, int gapUs, Latency& door,
                       Latency& floor, bool oneProcessor = false) {
  EchoPlaces places = ChooseEchoPlaces();
  if (oneProcessor) places.caller = places.servers;
  // Every pinned thread gets its processors back afterwards, so that what
  // is measured next runs as it would unpinned.
  cpu_set_t mine, doorCpus, echoCpus;
  const bool haveMine = sched_getaffinity(0, sizeof mine, &mine) == 0;
  const bool haveDoor = sched_getaffinity(doorPid, sizeof doorCpus, &doorCpus) == 0;
  const bool haveEcho = sched_getaffinity(echo.pid, sizeof echoCpus, &echoCpus) == 0;
  PinTo(doorPid, places.servers);
  PinTo(echo.pid, places.servers);
  PinTo(0, places.caller);
  std::vector<double> doorUs, floorUs;
  for (int block = 0; block < keys / kEchoBlockKeys; ++block) {
    for (int i = 0; i < kEchoBlockKeys; ++i) {
      if (gapUs) usleep(static_cast<useconds_t>(gapUs));
      floorUs.push_back(FloorKey(echo.fd));
    }
    for (int i = 0; i < kEchoBlockKeys; ++i) {
      if (gapUs) usleep(static_cast<useconds_t>(gapUs));
      doorUs.push_back(DoorKey(caller));
    }
  }
  if (haveMine) sched_setaffinity(0, sizeof mine, &mine);
  if (haveDoor) sched_setaffinity(doorPid, sizeof doorCpus, &doorCpus);
  if (haveEcho) sched_setaffinity(echo.pid, sizeof echoCpus, &echoCpus);
  door = Summarise(doorUs);
  floor = Summarise(floorUs);
}

// ---- Throughput on a shared machine ----------------------------------------------
// A machine shared with others runs a fixed loop at anything from its own
// speed to half of it, from one second to the next and from one processor
// to the next. Its neighbours only ever slow a run down, so a rate is
// measured over several runs: the fastest is the figure for the code, the
// median and the range show how far the machine moved meanwhile.

// Milliseconds a fixed busy loop takes now on this thread's processor: the
// machine's own speed there.
inline double FixedLoopMs() {
  volatile uint64_t n = 0;
  const auto t0 = Clock::now();
  for (uint64_t i = 0; i < 20'000'000; ++i) n = n + i;
  return Since(t0) * 1e3;
}

inline constexpr std::size_t kThroughputRuns = 5;

// The rates of the runs, slowest first.
struct Rates {
  std::vector<double> perSecond;
  explicit Rates(std::vector<double> rates) : perSecond(std::move(rates)) {
    std::sort(perSecond.begin(), perSecond.end());
  }
  double best() const { return perSecond.back(); }
  double median() const { return perSecond[perSecond.size() / 2]; }
  // "best of 5 (median 9.8, 7.4-12.9 MB/s)"
  std::string Describe(double scale, const char* unit) const {
    char text[96];
    std::snprintf(text, sizeof text, "best of %zu (median %.1f, %.1f-%.1f %s)", perSecond.size(), median() / scale,
                  perSecond.front() / scale, best() / scale, unit);
    return text;
  }
};

// ---- Processes ---------------------------------------------------------------------

// CPU time of a process (all its threads) in nanoseconds.
inline uint64_t CpuNs(pid_t pid) {
  uint64_t total = 0;
  std::error_code ec;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& t : std::filesystem::directory_iterator(dir, ec)) {
    std::ifstream f(t.path() / "schedstat");
    uint64_t ns = 0;
    if (f >> ns) total += ns;
  }
  return total;
}

// A field of /proc/<pid>/status (or of another file of that form), as a number.
inline uint64_t ProcField(pid_t pid, const std::string& file, const std::string& name) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/" + file);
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

// How often a process has been woken: its context switches, all threads.
inline uint64_t Wakeups(pid_t pid) {
  uint64_t total = 0;
  std::error_code ec;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& t : std::filesystem::directory_iterator(dir, ec)) {
    const std::string task = "task/" + t.path().filename().string() + "/status";
    total += ProcField(pid, task, "voluntary_ctxt_switches") + ProcField(pid, task, "nonvoluntary_ctxt_switches");
  }
  return total;
}

inline uint64_t PssKb(pid_t pid) { return ProcField(pid, "smaps_rollup", "Pss"); }
// The pages of the process's own, shared with no other process.
inline uint64_t PrivateKb(pid_t pid) {
  return ProcField(pid, "smaps_rollup", "Private_Clean") + ProcField(pid, "smaps_rollup", "Private_Dirty");
}

// The share of a core that a process used over the seconds, and its wake-ups
// per second.
struct Cost {
  double percent = 0, wakeups = 0;
};

// The same for several sets of processes over one and the same window.
inline std::vector<Cost> MeasureEach(const std::vector<std::vector<pid_t>>& sets, double seconds) {
  std::vector<uint64_t> cpu0, wake0;
  for (const auto& pids : sets) {
    cpu0.push_back(0), wake0.push_back(0);
    for (pid_t p : pids) cpu0.back() += CpuNs(p), wake0.back() += Wakeups(p);
  }
  const auto t0 = Clock::now();
  usleep(static_cast<useconds_t>(seconds * 1e6));
  const double s = Since(t0);
  std::vector<Cost> costs;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    uint64_t cpu1 = 0, wake1 = 0;
    for (pid_t p : sets[i]) cpu1 += CpuNs(p), wake1 += Wakeups(p);
    costs.push_back({(cpu1 - cpu0[i]) / 1e9 / s * 100.0, (wake1 - wake0[i]) / s});
  }
  return costs;
}

inline Cost Measure(const std::vector<pid_t>& pids, double seconds) { return MeasureEach({pids}, seconds).front(); }

// The spin reference: a busy loop measured the same way.
inline double SpinPercent(double seconds = 1.0) {
  pid_t pid = fork();
  if (pid == 0) {
    volatile uint64_t n = 0;
    const auto t0 = Clock::now();
    while (Since(t0) < seconds + 0.5) n = n + 1;
    _exit(0);
  }
  usleep(200000);
  const double pct = Measure({pid}, seconds).percent;
  waitpid(pid, nullptr, 0);
  return pct;
}

// ---- The real door -------------------------------------------------------------------

// The door program beside this benchmark's build: build/zelkoran for the
// default build, or the ZK_DOOR variable.
inline std::string DoorProgram() {
  if (const char* d = std::getenv("ZK_DOOR")) return d;
  namespace fs = std::filesystem;
  fs::path self = fs::canonical("/proc/self/exe");
  // build/default/bench/<prog> -> build/zelkoran
  fs::path door = self.parent_path().parent_path().parent_path() / "zelkoran";
  if (!fs::exists(door)) Die(("no door program at " + door.string() + " (set ZK_DOOR)").c_str());
  return door.string();
}

// A BBS directory (its own work and capture directory) whose nodes have a
// remote caller on COM1 with an ANSI terminal, an hour left, the sysop
// available.
class BbsDir {
 public:
  BbsDir() {
    char tmpl[] = "/tmp/zk-bench-XXXXXX";
    if (!mkdtemp(tmpl)) Die("mkdtemp");
    dir_ = tmpl;
  }
  ~BbsDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  BbsDir(const BbsDir&) = delete;
  BbsDir& operator=(const BbsDir&) = delete;

  const std::string& dir() const { return dir_; }

  void AddNode(int node, int nodeCount) {
    ConfigRecord config;
    config.SetSysopName("Marta Vell");
    config.SetWorkDirectory(dir_);
    config.SetCaptureDirectory(dir_);
    config.SetComPort(1);
    config.SetNodeCount(static_cast<uint8_t>(std::min(nodeCount, 255)));
    config.SetStatusForeground(15);
    config.SetStatusBackground(1);
    DoorRecord door;
    door.SetUserName("Oskar Brand");
    door.SetUserLocation("Fenwick Harbour");
    door.SetSecondsLeft(3600);
    door.SetSecurityLevel(20);
    door.SetGraphicsText("ANS");
    door.SetLocalMode(0);
    door.SetStatusLineOn(1);
    door.SetBaudRate(38400);
    door.SetSysopAvailable(1);
    door.SetPageLength(24);
    Write("CONFIG." + std::to_string(node), config.data(), config.size());
    Write("SXDOOR." + std::to_string(node), door.data(), door.size());
  }

  void Write(const std::string& name, const void* data, std::size_t size) const {
    std::ofstream(dir_ + "/" + name, std::ios::binary)
        .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

 private:
  std::string dir_;
};

// The door for one node as a process of its own: its sysop terminal a pty
// of 25 x 80 that a thread keeps reading (and can look for a text on), its
// caller line ZELKORAN_COM1=tcp:127.0.0.1:<port>, connecting out to the
// caller's listener.
class DoorProcess {
 public:
  DoorProcess(const std::string& program, const BbsDir& bbs, int node, uint16_t callerPort,
              const std::vector<std::string>& moreArgs = {}, const std::vector<std::string>& moreEnv = {}) {
    winsize ws{25, 80, 0, 0};
    int master = -1;
    std::vector<std::string> args = {program, std::to_string(node)};
    args.insert(args.end(), moreArgs.begin(), moreArgs.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "ZELKORAN_", 9) != 0 && std::strncmp(*e, "SYSTEM=", 7) != 0 &&
          std::strncmp(*e, "TERM=", 5) != 0)
        env.emplace_back(*e);
    env.push_back("SYSTEM=" + bbs.dir());
    env.push_back("ZELKORAN_COM1=tcp:127.0.0.1:" + std::to_string(callerPort));
    env.push_back("ZELKORAN_AUDIO=none");
    env.push_back("TERM=xterm");
    env.insert(env.end(), moreEnv.begin(), moreEnv.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    started_ = Clock::now();
    pid_ = forkpty(&master, nullptr, nullptr, &ws);
    if (pid_ < 0) Die("forkpty");
    if (pid_ == 0) {
      int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) dup2(devnull, 2);
      if (chdir(bbs.dir().c_str()) != 0) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);  // the next door started must not hold this one's terminal
    master_ = master;
    reader_ = std::thread([this] { ReadTerminal(); });
  }

  ~DoorProcess() {
    Stop();
    if (reader_.joinable()) reader_.join();
    close(master_);
  }
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  pid_t pid() const { return pid_; }
  Clock::time_point started() const { return started_; }

  // Keys the sysop types.
  void Keys(const std::string& keys) const {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) Die("sysop keys");
  }

  // Waits until the sysop's terminal has shown the text since the last call.
  bool WaitTerminal(const std::string& text, int ms = 10000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t at = screen_.find(text, looked_);
        if (at != std::string::npos) {
          looked_ = at + text.size();
          return true;
        }
      }
      usleep(2000);
    }
    return false;
  }

  // Ends the door (SIGTERM, then SIGKILL) and waits for it; its exit status.
  int Stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        return status_;
      }
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
  }

  // Waits for the door to end by itself; false when it has not within the time.
  bool WaitExit(int ms) {
    for (int i = 0; i < ms / 10; ++i) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      usleep(10000);
    }
    return false;
  }

 private:
  void ReadTerminal() {
    char buf[65536];
    for (;;) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return;
      std::lock_guard<std::mutex> lock(mutex_);
      screen_.append(buf, static_cast<std::size_t>(n));
      // Keep the memory bounded through a long file display.
      if (screen_.size() > (1u << 20) && looked_ > (1u << 19)) {
        screen_.erase(0, looked_);
        looked_ = 0;
      }
    }
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int status_ = 0;
  Clock::time_point started_;
  std::thread reader_;
  std::mutex mutex_;
  std::string screen_;
  std::size_t looked_ = 0;
};

}  // namespace zk::bench
