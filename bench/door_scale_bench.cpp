// Many doors at once, as on a BBS with many nodes: 200 real doors
// (build/zelkoran), each for its own node with its own sysop terminal (a
// pty) and its own caller line (a TCP port of its own), the caller
// connected and idle at the reason prompt. What the first 50, the first 100
// and all 200 of them cost while they wait (share of a core, wake-ups per
// door per minute), over one window of a little more than a minute so that
// every door's once-a-minute wake falls inside it; then, with 200, 100 and
// 50 doors left running, their memory as proportional set size against a
// bare process's, and one door's echo under that load against the bare
// poll() echo server measured beside it; then how each figure grows with
// the number of doors.
#include <memory>

#include "bench_support.h"

namespace {

using namespace zk::bench;

constexpr int kCounts[] = {50, 100, 200};
constexpr int kDoors = 200;  // all of them; the smaller counts are the first doors
static_assert(kCounts[std::size(kCounts) - 1] == kDoors);
constexpr double kSettleSeconds = 3.0;
// Over a minute: at least one of every door's once-a-minute wakes, and at
// most two, fall inside the window whatever its start.
constexpr double kMeasureSeconds = 62.0;
constexpr int kEchoKeys = 1000;
constexpr double kCpuTargetPercent = 0.05;
constexpr double kWakeupsPerMinuteTarget = 2.0;
constexpr double kPssPerDoorTargetMb = 1.0;
constexpr double kEchoTargetRatio = 1.5;
constexpr int kStartLimitMs = 30000;
const std::string kReasonPrompt = "Reason to page sysop: [";

struct Figures {
  int count = 0;
  double cpuPercent = 0, wakeupsPerDoor = 0, pssMb = 0, privateMb = 0, barePssMb = 0;
  Latency door, floor;
};

struct Node {
  std::unique_ptr<DoorProcess> door;
  int caller = -1;
};

// A process that does nothing, linked like any program of the machine: the
// least a process costs beside the doors.
struct BareProcess {
  BareProcess() {
    pid = fork();
    if (pid < 0) Die("fork");
    if (pid == 0) {
      execlp("sleep", "sleep", "3600", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~BareProcess() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  pid_t pid = -1;
};

std::vector<Figures> RunDoors(const std::string& program, const EchoServer& echo) {
  BbsDir bbs;
  for (int n = 1; n <= kDoors; ++n) bbs.AddNode(n, kDoors);
  std::vector<Node> nodes(static_cast<std::size_t>(kDoors));
  std::vector<int> listeners;
  for (int n = 1; n <= kDoors; ++n) {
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
  BareProcess bare;
  usleep(static_cast<useconds_t>(kSettleSeconds * 1e6));

  std::vector<std::vector<pid_t>> sets;
  for (int count : kCounts) {
    sets.emplace_back();
    for (int i = 0; i < count; ++i) sets.back().push_back(nodes[static_cast<std::size_t>(i)].door->pid());
  }
  const std::vector<Cost> costs = MeasureEach(sets, kMeasureSeconds);
  std::vector<Figures> all(std::size(kCounts));
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i].count = kCounts[i];
    all[i].cpuPercent = costs[i].percent;
    all[i].wakeupsPerDoor = costs[i].wakeups / kCounts[i];
  }

  // From the most doors to the fewest: the memory and the echo with only
  // that many running, the callers of the others hung up (each of those
  // doors ends through its key loop).
  for (std::size_t i = all.size(); i-- > 0;) {
    Figures& f = all[i];
    for (std::size_t k = static_cast<std::size_t>(f.count); k < nodes.size(); ++k) close(nodes[k].caller);
    for (std::size_t k = static_cast<std::size_t>(f.count); k < nodes.size(); ++k)
      if (!nodes[k].door->WaitExit(10000)) nodes[k].door->Stop();
    nodes.resize(static_cast<std::size_t>(f.count));
    uint64_t pss = 0, own = 0;
    for (Node& n : nodes) pss += PssKb(n.door->pid()), own += PrivateKb(n.door->pid());
    f.pssMb = pss / 1024.0;
    f.privateMb = own / 1024.0;
    f.barePssMb = PssKb(bare.pid) / 1024.0;
    PromptEcho(nodes[0].caller, nodes[0].door->pid(), echo, kEchoKeys, 0, f.door, f.floor, true);
  }
  for (Node& n : nodes) close(n.caller);
  for (Node& n : nodes)
    if (!n.door->WaitExit(10000)) n.door->Stop();
  return all;
}

std::string Growth(double from, double to) { return Fmt("%.2fx", from > 0 ? to / from : 0); }

}  // namespace

int main() {
  const std::string program = DoorProgram();
  signal(SIGPIPE, SIG_IGN);
  const double spin = SpinPercent();
  EchoServer floorServer;

  const std::vector<Figures> all = RunDoors(program, floorServer);

  Info("door_scale: reference: spin loop", Fmt("%.1f%%", spin));
  for (const Figures& f : all) {
    const std::string n = Fmt("door_scale: %d doors", f.count);
    const std::string cpu = Fmt("%.4f%%", f.cpuPercent);
    if (f.count == kDoors)
      Row(n + ", all doors waiting, share of a core", cpu, Fmt("<= %.2f%%", kCpuTargetPercent), Fmt("spin %.1f%%", spin),
          f.cpuPercent <= kCpuTargetPercent);
    else
      Info(n + ", all doors waiting, share of a core", cpu, Fmt("spin %.1f%%", spin));
    Row(n + ", wake-ups per door per minute", Fmt("%.2f", f.wakeupsPerDoor * 60), Fmt("<= %.0f", kWakeupsPerMinuteTarget),
        Fmt("over %.0f s, %d doors running", kMeasureSeconds, kDoors), f.wakeupsPerDoor * 60 <= kWakeupsPerMinuteTarget);
    Info(n + ", total proportional memory (PSS)", Fmt("%.1f MB", f.pssMb));
    Row(n + ", proportional memory (PSS) per door", Fmt("%.2f MB", f.pssMb / f.count),
        Fmt("<= %.0f MB", kPssPerDoorTargetMb),
        Fmt("bare process (sleep) %.2f MB; the door's own pages %.2f MB", f.barePssMb, f.privateMb / f.count),
        f.pssMb / f.count <= kPssPerDoorTargetMb);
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
  Info(span + ", wake-ups per door", Growth(a.wakeupsPerDoor, b.wakeupsPerDoor));
  Info(span + ", total PSS", Growth(a.pssMb, b.pssMb));
  Info(span + ", one door's echo median", Growth(a.door.median, b.door.median));
  return 0;
}
