// The cost of the broker: two real doors wait at the reason prompt side by
// side, one publishing to a mosquitto broker on loopback (started here),
// one without; the wake-ups the first has beyond the second, per minute,
// against the allowance of twice a minute beyond the keep-alive's own ping
// and answer.
#include <signal.h>
#include <sys/wait.h>

#include <fstream>

#include "bench_support.h"
#include "host/mqtt/mqtt_client.h"

namespace {

using namespace zk::bench;

// A little over a keep-alive, so that one ping and its answer fall inside.
constexpr double kIdleSeconds = zk::host::mqtt::kKeepAliveSeconds + 2.0;
constexpr double kAllowedPerMinute = 2.0;
// The keep-alive: a ping and its answer every kKeepAliveSeconds.
constexpr double kKeepAlivePerMinute = 2.0 * 60.0 / zk::host::mqtt::kKeepAliveSeconds;
const std::string kReasonPrompt = "Reason to page sysop: [";

class Mosquitto {
 public:
  explicit Mosquitto(const BbsDir& dir) {
    uint16_t port = 0;
    const int probe = Listener(port);
    close(probe);
    port_ = port;
    const std::string conf = dir.dir() + "/mosquitto.conf";
    std::ofstream(conf) << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                        << "log_dest none\nuser " << (getenv("USER") ? getenv("USER") : "root") << "\n";
    pid_ = fork();
    if (pid_ < 0) Die("fork");
    if (pid_ == 0) {
      const int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) dup2(devnull, 2);
      execlp("mosquitto", "mosquitto", "-c", conf.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200; ++i) {
      const int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port_);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(s);
      if (up) return;
      usleep(50000);
    }
    Die("mosquitto did not start");
  }
  ~Mosquitto() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// A door waiting at the reason prompt, with its caller.
struct WaitingDoor {
  WaitingDoor(const std::string& program, const std::vector<std::string>& env) {
    bbs.AddNode(1, 1);
    uint16_t port = 0;
    const int listener = Listener(port);
    door = std::make_unique<DoorProcess>(program, bbs, 1, port, std::vector<std::string>{}, env);
    caller = AcceptWithin(listener, 10000);
    close(listener);
    if (caller < 0 || !ReadUntil(caller, kReasonPrompt)) Die("the door's reason prompt");
  }
  ~WaitingDoor() { close(caller); }
  BbsDir bbs;
  std::unique_ptr<DoorProcess> door;
  int caller = -1;
};

}  // namespace

int main() {
  const std::string program = DoorProgram();
  signal(SIGPIPE, SIG_IGN);
  BbsDir brokerDir;
  Mosquitto broker(brokerDir);
  WaitingDoor plain(program, {});
  WaitingDoor published(program, {"ZELKORAN_MQTT=mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/zk-bench"});
  usleep(1500000);  // connected, the first state published
  // Both at once, so that the machine's load falls on both alike.
  Cost plainCost, publishedCost;
  std::thread other([&] { plainCost = Measure({plain.door->pid()}, kIdleSeconds); });
  publishedCost = Measure({published.door->pid()}, kIdleSeconds);
  other.join();
  const double extraPerMinute = std::max(0.0, publishedCost.wakeups - plainCost.wakeups) * 60.0;
  const double target = kAllowedPerMinute + kKeepAlivePerMinute;
  Row("door_mqtt: idle door's wake-ups with the broker on, beyond the door without, per minute",
      Fmt("%.1f", extraPerMinute), Fmt("<= %.0f (2 + the keep-alive's %.0f)", target, kKeepAlivePerMinute),
      Fmt("without the broker: %.1f/min", plainCost.wakeups * 60.0), extraPerMinute <= target);
  Info("door_mqtt: idle door with the broker on, share of a core", Fmt("%.4f%%", publishedCost.percent),
       Fmt("without: %.4f%%", plainCost.percent));
  return 0;
}
