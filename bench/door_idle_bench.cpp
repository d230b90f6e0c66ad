// The real door at work: build/zelkoran with its sysop terminal on a pty and
// a TCP caller, taken through a page. What it costs while it waits (at the
// reason prompt, during the alert, in the pager chat, in the sysop's menu),
// how fast a caller's key comes back as its echo (at the prompt, and in the
// chat with keys 20-60 ms apart), how soon the first byte reaches the
// caller, how fast a text file is shown to the caller, and how much memory
// it holds. References measured in the same run: a spin loop (a whole core)
// and a bare echo server blocking in poll() (the floor for an echo).
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "app/run.h"
#include "bench_support.h"
#include "platform/pc.h"
#include "serial/port_layer.h"
#include "serial/tick_timer.h"
#include "serial/uart_driver.h"

namespace {

using namespace zk::bench;

constexpr double kIdleSeconds = 10.0;
constexpr double kShortIdleSeconds = 3.0;  // the alert (it lasts 6 s at least) and the menu
constexpr int kPromptKeys = 2000;
constexpr int kPacedKeys = 400;
constexpr int kPacedGapUs = 1000;
constexpr int kChatKeys = 300;
constexpr int kChatGapMinMs = 20, kChatGapMaxMs = 60;
constexpr int kChatWordLength = 7;

constexpr double kIdleTargetPercent = 0.05;
constexpr double kMedianTargetRatio = 1.5;
constexpr double kP99TargetRatio = 3.0;
constexpr double kChatMedianTargetMs = 6.0;
constexpr double kChatP99TargetMs = 12.0;
constexpr double kFirstByteTargetMs = 120.0;
constexpr double kDisplayTargetMBps = 10.0;
constexpr double kRssTargetMb = 8.0;

constexpr std::size_t kGreetingBytes = 4 << 20;
constexpr const char* kGreetingEnd = "ZZ-greeting-ends-ZZ";

const std::string kReasonPrompt = "Reason to page sysop: [";
const std::string kAlertPrompt = "Yelling for the sysop";
const std::string kMenuKey = "\x01";

// The greeting the chat starts with: lines of plain text, then its end mark.
std::string GreetingLine() { return "The harbour light turns slowly over the fog, and the ferry waits.\r\n"; }

std::string Greeting() {
  const std::string line = GreetingLine();
  std::string text;
  text.reserve(kGreetingBytes + line.size() * 2);
  while (text.size() < kGreetingBytes) text += line;
  return text + kGreetingEnd + "\r\n";
}

// The caller types in the chat at a human pace: words of letters that no
// colour code contains, a blank between them.
Latency ChatEcho(int caller) {
  std::mt19937 random(12);
  std::uniform_int_distribution<int> gap(kChatGapMinMs, kChatGapMaxMs);
  std::vector<double> us;
  for (int i = 0; i < kChatKeys; ++i) {
    usleep(static_cast<useconds_t>(gap(random) * 1000));
    const char key = i % (kChatWordLength + 1) == kChatWordLength ? ' ' : static_cast<char>('a' + i % 11);
    us.push_back(EchoOnce(caller, key));
  }
  return Summarise(us);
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

std::string Percent(double v) { return Fmt("%.4f%%", v); }
std::string Ms(double us) { return Fmt("%.2f ms", us / 1e3); }
std::string Us(double us) { return Fmt("%.1f us", us); }

}  // namespace

// A listener for the door's caller line: the door connects to it as it
// starts; Accept gives the caller's end.
struct CallerListener {
  uint16_t port = 0;
  int fd = Listener(port);
  int Accept() {
    const int caller = AcceptWithin(fd, 10000);
    if (caller < 0) Die("the door did not connect");
    close(fd);
    return caller;
  }
};

// Node 1 with a caller on COM1 and the text file as the greeting.
void SetUpBbs(BbsDir& bbs) {
  bbs.AddNode(1, 1);
  const std::string greeting = Greeting();
  bbs.Write("zelkoran.beg", greeting.data(), greeting.size());
}

// The greeting's text as the caller receives it, timed from the arrival of
// its first line to that of its end mark: the alert before it notices the
// sysop's key only at the end of a step of its bar (up to half a second),
// which is no part of the display. The door's processor time is read at
// the same two moments.
struct Shown {
  std::size_t bytes = 0;
  double seconds = 0;
  uint64_t cpuNs = 0;
};
Shown ReceiveGreeting(int caller, pid_t door) {
  const std::string start = GreetingLine().substr(0, 32);
  std::string seen;
  Shown shown;
  Clock::time_point t0{};
  uint64_t cpu0 = 0;
  bool started = false;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  char buf[65536];
  for (;;) {
    pollfd p{caller, POLLIN, 0};
    if (Clock::now() > deadline || poll(&p, 1, 1000) < 0) Die("the greeting");
    if (!(p.revents & (POLLIN | POLLHUP))) continue;
    const ssize_t n = read(caller, buf, sizeof buf);
    if (n <= 0) Die("the greeting");
    seen.append(buf, static_cast<std::size_t>(n));
    if (!started) {
      const std::size_t at = seen.find(start);
      if (at == std::string::npos) {
        if (seen.size() > start.size()) seen.erase(0, seen.size() - start.size());
        continue;
      }
      started = true;
      t0 = Clock::now();
      cpu0 = CpuNs(door);
      seen.erase(0, at);
    }
    if (const std::size_t end = seen.find(kGreetingEnd); end != std::string::npos) {
      shown.bytes += end + std::strlen(kGreetingEnd);
      break;
    }
    // Keep only a tail that can still hold the start of the end mark.
    const std::size_t keep = std::strlen(kGreetingEnd);
    if (seen.size() > keep) {
      shown.bytes += seen.size() - keep;
      seen.erase(0, seen.size() - keep);
    }
  }
  shown.seconds = Since(t0);
  shown.cpuNs = CpuNs(door) - cpu0;
  return shown;
}

// The text file shown once by a door of its own, from the alert: MB/s and
// the door's processor time per byte.
struct Display {
  double mbps = 0, cpuNsPerByte = 0;
};
Display DisplayOf(const Shown& shown) {
  return {static_cast<double>(shown.bytes) / shown.seconds / 1e6,
          static_cast<double>(shown.cpuNs) / static_cast<double>(shown.bytes)};
}
Display DisplayOnce(const std::string& program, const BbsDir& bbs) {
  CallerListener listener;
  DoorProcess door(program, bbs, 1, listener.port);
  const int caller = listener.Accept();
  if (!ReadUntil(caller, kReasonPrompt)) Die("the reason prompt");
  if (write(caller, "\r", 1) != 1 || !ReadUntil(caller, kAlertPrompt)) Die("the alert");
  usleep(300000);
  door.Keys(" ");
  const Display d = DisplayOf(ReceiveGreeting(caller, door.pid()));
  close(caller);
  door.WaitExit(10000);
  return d;
}

int main(int argc, char** argv) {
  // `display`: only the text file, for profiling (perf record follows the
  // door as the bench's child).
  const bool displayOnly = argc > 1 && std::string(argv[1]) == "display";
  const std::string program = DoorProgram();
  signal(SIGPIPE, SIG_IGN);
  if (displayOnly) {
    BbsDir bbs;
    SetUpBbs(bbs);
    const Display d = DisplayOnce(program, bbs);
    std::printf("%.1f MB/s, %.1f ns of the door's processor time per byte\n", d.mbps, d.cpuNsPerByte);
    return 0;
  }
  const double spin = SpinPercent();
  const double calibrationMs = CalibrationMs();

  EchoServer floorServer;

  BbsDir bbs;
  SetUpBbs(bbs);

  CallerListener listener;
  DoorProcess door(program, bbs, 1, listener.port);
  const int caller = listener.Accept();
  char first;
  pollfd waitFirst{caller, POLLIN, 0};
  if (poll(&waitFirst, 1, 10000) != 1 || read(caller, &first, 1) != 1) Die("the door's first byte");
  const double firstByteMs = Since(door.started()) * 1e3;
  if (!ReadUntil(caller, kReasonPrompt)) Die("the reason prompt");

  // The reason prompt: waiting, then keys.
  usleep(300000);
  const Cost echoIdle = Measure({floorServer.pid}, 1.0);
  const Cost promptIdle = Measure({door.pid()}, kIdleSeconds);
  Latency prompt, floor, paced, pacedFloor, shared, sharedFloor;
  // The target on one processor, where the door's own work shows most;
  // across processors and paced as a typist, beside it.
  PromptEcho(caller, door.pid(), floorServer, kPromptKeys, 0, prompt, floor, true);
  PromptEcho(caller, door.pid(), floorServer, kPacedKeys, 0, shared, sharedFloor);
  PromptEcho(caller, door.pid(), floorServer, kPacedKeys, kPacedGapUs, paced, pacedFloor);
  const double rssMb = ProcField(door.pid(), "status", "VmRSS") / 1024.0;

  // The alert, until the sysop answers with the space bar.
  if (write(caller, "\r", 1) != 1 || !ReadUntil(caller, kAlertPrompt)) Die("the alert");
  usleep(300000);
  const Cost alertIdle = Measure({door.pid()}, kShortIdleSeconds);
  door.Keys(" ");

  // The greeting: a text file shown to the caller.
  std::vector<Display> displayRuns{DisplayOf(ReceiveGreeting(caller, door.pid()))};

  // The chat: waiting, then the caller's keys at a human pace.
  usleep(500000);
  const Cost chatIdle = Measure({door.pid()}, kIdleSeconds);
  const Latency chat = ChatEcho(caller);

  // The sysop's menu, waiting for its key.
  door.Keys(kMenuKey);
  usleep(300000);
  const Cost menuIdle = Measure({door.pid()}, kShortIdleSeconds);
  door.Keys("x");

  close(caller);  // the carrier drops: the door ends through its key loop
  const bool ended = door.WaitExit(10000);

  // The display again by doors of their own, for the fastest of several
  // runs (the machine's neighbours only ever slow one down).
  while (displayRuns.size() < kThroughputRuns) displayRuns.push_back(DisplayOnce(program, bbs));
  std::vector<double> mbps;
  for (const Display& d : displayRuns) mbps.push_back(d.mbps);
  const Rates displays(std::move(mbps));
  const auto [cpuFast, cpuSlow] = std::minmax_element(
      displayRuns.begin(), displayRuns.end(),
      [](const Display& a, const Display& b) { return a.cpuNsPerByte < b.cpuNsPerByte; });

  const std::string spinRef = "spin " + Percent(spin);
  const std::string peerRef = "echo server idle " + Percent(echoIdle.percent);
  Info("door_idle: reference: spin loop", Percent(spin));
  Info("door_idle: reference: echo server waiting in poll()", Percent(echoIdle.percent),
       Fmt("%.1f wake-ups/s", echoIdle.wakeups));
  Row("door_idle: waiting at the reason prompt, share of a core", Percent(promptIdle.percent),
      "< " + Percent(kIdleTargetPercent), spinRef, promptIdle.percent < kIdleTargetPercent);
  Info("door_idle: waiting at the reason prompt, wake-ups/s", Fmt("%.1f", promptIdle.wakeups), peerRef);
  Row("door_idle: waiting in the pager chat, share of a core", Percent(chatIdle.percent),
      "< " + Percent(kIdleTargetPercent), spinRef, chatIdle.percent < kIdleTargetPercent);
  Info("door_idle: waiting in the pager chat, wake-ups/s", Fmt("%.1f", chatIdle.wakeups));
  Info("door_idle: waiting in the sysop's menu, share of a core", Percent(menuIdle.percent),
       Fmt("%.1f wake-ups/s", menuIdle.wakeups));
  Info("door_idle: during the alert (speaker), share of a core", Percent(alertIdle.percent),
       Fmt("%.1f wake-ups/s", alertIdle.wakeups));
  Row("door_idle: echo at the reason prompt (one processor), median", Us(prompt.median),
      Fmt("<= %.1fx floor (%.2fx)", kMedianTargetRatio, prompt.median / floor.median),
      "echo server " + Us(floor.median), prompt.median <= kMedianTargetRatio * floor.median);
  Row("door_idle: echo at the reason prompt (one processor), p99", Us(prompt.p99),
      Fmt("<= %.1fx floor (%.2fx)", kP99TargetRatio, prompt.p99 / floor.p99),
      "echo server " + Us(floor.p99), prompt.p99 <= kP99TargetRatio * floor.p99);
  Info("door_idle: echo at the reason prompt, across processors, keys 1 ms apart, median", Us(paced.median),
       "echo server " + Us(pacedFloor.median) + Fmt(" (%.2fx)", paced.median / pacedFloor.median));
  Info("door_idle: echo at the reason prompt, across processors, keys 1 ms apart, p99", Us(paced.p99),
       "echo server " + Us(pacedFloor.p99) + Fmt(" (%.2fx)", paced.p99 / pacedFloor.p99));
  Info("door_idle: echo at the reason prompt, across processors, median", Us(shared.median),
       "echo server " + Us(sharedFloor.median) + Fmt(" (%.2fx)", shared.median / sharedFloor.median));
  Row("door_idle: echo in the pager chat, keys 20-60 ms apart, median", Ms(chat.median),
      Fmt("<= %.0f ms", kChatMedianTargetMs), "echo server " + Us(floor.median),
      chat.median <= kChatMedianTargetMs * 1e3);
  Row("door_idle: echo in the pager chat, keys 20-60 ms apart, p99", Ms(chat.p99),
      Fmt("<= %.0f ms", kChatP99TargetMs), "echo server " + Us(floor.p99), chat.p99 <= kChatP99TargetMs * 1e3);
  Row("door_idle: start to the first byte at the caller", Fmt("%.1f ms", firstByteMs),
      Fmt("< %.0f ms", kFirstByteTargetMs), Fmt("tick calibration %.1f ms", calibrationMs), firstByteMs < kFirstByteTargetMs);
  Row("door_idle: text file shown to the caller", Fmt("%.1f MB/s", displays.best()),
      Fmt(">= %.0f MB/s", kDisplayTargetMBps),
      Fmt("%.1f MB file; ", std::filesystem::file_size(bbs.dir() + "/zelkoran.beg") / 1e6) +
          displays.Describe(1.0, "MB/s") + Fmt("; the door's processor time %.0f-%.0f ns a byte", cpuFast->cpuNsPerByte,
                                                   cpuSlow->cpuNsPerByte),
      displays.best() >= kDisplayTargetMBps);
  Row("door_idle: resident memory of the waiting door", Fmt("%.2f MB", rssMb), Fmt("< %.0f MB", kRssTargetMb), "",
      rssMb < kRssTargetMb);
  Row("door_idle: door ends on the caller's hang-up", ended ? "ended" : "still running", "ends within 10 s", "",
      ended);
  return 0;
}
