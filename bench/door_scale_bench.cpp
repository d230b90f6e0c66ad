// Many doors at once, as on a BBS with many nodes: 50, 100 and 200 real
// doors (build/zelkoran), each for its own node with its own sysop terminal
// (a pty) and its own caller line (a TCP port of its own), the caller
// connected and idle at the reason prompt. What all of them cost together
// while they wait (share of a core, wake-ups per door per second, memory as
// proportional set size), and one door's echo under that load against the
// bare poll() echo server measured beside it; then how each figure grows
// with the number of doors.
#include <memory>

#include "bench_support.h"

namespace {

using namespace zk::bench;

constexpr int kCounts[] = {50, 100, 200};
constexpr int kTargetCount = 200;
constexpr double kSettleSeconds = 3.0;
constexpr double kMeasureSeconds = 10.0;
constexpr int kEchoKeys = 1000;
constexpr double kCpuTargetPercent = 0.05;
constexpr double kWakeupsPerMinuteTarget = 2.0;
constexpr double kPssPerDoorTargetMb = 1.0;
constexpr double kEchoTargetRatio = 1.5;
constexpr int kStartLimitMs = 30000;
const std::string kReasonPrompt = "Reason to page sysop: [";

struct Figures {
  int count = 0;
  double cpuPercent = 0, wakeupsPerDoor = 0, pssMb = 0;
  Latency door, floor;
};

struct Node {
  std::unique_ptr<DoorProcess> door;
  int caller = -1;
};

Figures RunDoors(const std::string& program, int count, const EchoServer& echo) {
  BbsDir bbs;
  for (int n = 1; n <= count; ++n) bbs.AddNode(n, count);
  std::vector<Node> nodes(static_cast<std::size_t>(count));
  std::vector<int> listeners;
  for (int n = 1; n <= count; ++n) {
    uint16_t port = 0;
    listeners.push_back(Listener(port));
    nodes[static_cast<std::size_t>(n - 1)].door = std::make_unique<DoorProcess>(program, bbs, n, port);
  }
  // Every caller connected and at the reason prompt.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    nodes[i].caller = AcceptWithin(listeners[i], kStartLimitMs);
    close(listeners[i]);
    if (nodes[i].caller < 0) Die("a door did not connect");
  }
  for (Node& n : nodes)
    if (!ReadUntil(n.caller, kReasonPrompt, kStartLimitMs)) Die("a door did not show the reason prompt");
  usleep(static_cast<useconds_t>(kSettleSeconds * 1e6));

  std::vector<pid_t> pids;
  for (Node& n : nodes) pids.push_back(n.door->pid());
  Figures f;
  f.count = count;
  const Cost all = Measure(pids, kMeasureSeconds);
  f.cpuPercent = all.percent;
  f.wakeupsPerDoor = all.wakeups / count;
  uint64_t pss = 0;
  for (pid_t p : pids) pss += PssKb(p);
  f.pssMb = pss / 1024.0;
  PromptEcho(nodes[0].caller, nodes[0].door->pid(), echo, kEchoKeys, 0, f.door, f.floor, true);

  // The callers hang up: every door ends through its key loop.
  for (Node& n : nodes) close(n.caller);
  for (Node& n : nodes)
    if (!n.door->WaitExit(10000)) n.door->Stop();
  return f;
}

std::string Growth(double from, double to) { return Fmt("%.2fx", from > 0 ? to / from : 0); }

}  // namespace

int main() {
  const std::string program = DoorProgram();
  signal(SIGPIPE, SIG_IGN);
  const double spin = SpinPercent();
  EchoServer floorServer;

  std::vector<Figures> all;
  for (int count : kCounts) all.push_back(RunDoors(program, count, floorServer));

  Info("door_scale: reference: spin loop", Fmt("%.1f%%", spin));
  for (const Figures& f : all) {
    const std::string n = Fmt("door_scale: %d doors", f.count);
    const std::string cpu = Fmt("%.4f%%", f.cpuPercent);
    if (f.count == kTargetCount)
      Row(n + ", all doors waiting, share of a core", cpu, Fmt("<= %.2f%%", kCpuTargetPercent), Fmt("spin %.1f%%", spin),
          f.cpuPercent <= kCpuTargetPercent);
    else
      Info(n + ", all doors waiting, share of a core", cpu, Fmt("spin %.1f%%", spin));
    Row(n + ", wake-ups per door per minute", Fmt("%.2f", f.wakeupsPerDoor * 60), Fmt("<= %.0f", kWakeupsPerMinuteTarget),
        "", f.wakeupsPerDoor * 60 <= kWakeupsPerMinuteTarget);
    Info(n + ", total proportional memory (PSS)", Fmt("%.1f MB", f.pssMb));
    Row(n + ", proportional memory (PSS) per door", Fmt("%.2f MB", f.pssMb / f.count),
        Fmt("<= %.0f MB", kPssPerDoorTargetMb), "", f.pssMb / f.count <= kPssPerDoorTargetMb);
    Row(n + ", one door's echo under the load (one processor), median", Fmt("%.1f us", f.door.median),
        Fmt("<= %.1fx floor (%.2fx)", kEchoTargetRatio, f.door.median / f.floor.median),
        Fmt("echo server %.1f us", f.floor.median), f.door.median <= kEchoTargetRatio * f.floor.median);
    Info(n + ", one door's echo under the load, p99", Fmt("%.1f us", f.door.p99),
         Fmt("echo server %.1f us", f.floor.p99));
  }
  const Figures& a = all.front();
  const Figures& b = all.back();
  const std::string span = Fmt("door_scale: growth from %d to %d doors (%dx the doors)", a.count, b.count, b.count / a.count);
  Info(span + ", share of a core", Growth(a.cpuPercent, b.cpuPercent));
  Info(span + ", wake-ups per door per second", Growth(a.wakeupsPerDoor, b.wakeupsPerDoor));
  Info(span + ", total PSS", Growth(a.pssMb, b.pssMb));
  Info(span + ", one door's echo median", Growth(a.door.median, b.door.median));
  return 0;
}
