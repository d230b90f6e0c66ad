// The sysop's consoles: every run serves its screen, its keyboard and its
// events on a Unix-domain socket (node<N>.sock in the run directory), so a
// sysop can watch and answer from any terminal or a browser while the door
// runs headless. Peers are checked by their credentials: the door's own
// user, or a member of ZELKORAN_CONSOLE_GROUP. The door never waits for a
// console: sockets are non-blocking, a console that falls behind loses
// frames (and gets a whole screen when it catches up), and one that falls
// far behind is dropped.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/console/console_protocol.h"
#include "host/console/key_decoder.h"
#include "host/console/page_answer.h"
#include "host/console/renderer.h"
#include "platform/pc.h"
#include "platform/run_events.h"

namespace zk::host {

// What a console's node list shows besides the activity.
struct ConsoleStatus {
  std::string caller;
  int32_t secondsLeft = -1;  // unknown
};

// On the PC's host loop: the listening socket and each console's socket are
// watches (a console's POLLOUT only while something waits to go out to it),
// a timer for the status update, the pauses of key sequences and keys that
// wait for room, the screen at the moment before each sleep, and a pass
// timer that keeps the consoles' screens up to date while the PC is busy.
class ConsoleServer : public pc::RunEventSink {
 public:
  static constexpr int64_t kFrameIntervalNs = 1'000'000'000 / 30;
  static constexpr int64_t kStatusIntervalNs = 1'000'000'000;
  // A console whose queue holds more than this gets no frames until it has
  // taken them; above the limit it is dropped.
  static constexpr std::size_t kBehindBytes = 256 * 1024;
  static constexpr std::size_t kDropBytes = 4 * 1024 * 1024;
  static constexpr int kMaxConsoles = 32;
  // Keys of one console that wait for the PC's keyboard buffer: a few
  // screens' worth; a keys message that would go past it is refused whole.
  static constexpr std::size_t kMaxQueuedKeys = 4096;
  static constexpr int kFinalFlushMs = 200;

  // Opens node's socket as the environment says. Returns nullptr with the
  // reason in error when there can be no console (the run goes on without).
  static std::unique_ptr<ConsoleServer> Open(pc::Pc& pc, int node, std::string& error);
  ~ConsoleServer() override;
  ConsoleServer(const ConsoleServer&) = delete;
  ConsoleServer& operator=(const ConsoleServer&) = delete;

  const std::string& path() const { return path_; }
  void set_status_source(std::function<ConsoleStatus()> source) { statusSource_ = std::move(source); }
  // The run's one way of answering a page from outside (the broker uses it
  // too); a console's answer goes through it. Without it none answers.
  void set_page_answer(PageAnswer* answer) { pageAnswer_ = answer; }
  // The door waits for its caller to connect (true) or has one (false).
  void SetWaitingForCaller(bool waiting);
  // Sound for consoles that asked for it, as the audio part renders it.
  bool WantsSound() const;
  void AddSamples(const int16_t* samples, std::size_t n, int rate);
  void Bell();

  // pc::RunEventSink
  void OnRunEvent(const pc::RunEvent& event) override;

  // The run is over: the consoles get the last screen and the event, and
  // the socket goes away.
  void Close(int exitCode);

 private:
  struct Client {
    int fd = -1;
    uid_t uid = 0;
    console::LineReader in;
    std::string out;
    std::size_t sent = 0;
    bool attached = false;
    bool readOnly = true;
    bool sound = false;     // attached, with sound
    bool listening = false;  // sound and bells without the screen
    bool Hears() const { return !dead && ((attached && sound) || listening); }
    bool needFull = true;
    bool dead = false;
    bool ending = false;  // closed once what waits for it is sent
    KeyDecoder decoder;
    int watch = -1;  // its socket's watch in the PC's host loop
  };

  ConsoleServer(pc::Pc& pc, int node, int listenFd, std::string path, gid_t groupId, bool haveGroup);
  void Accept();
  void OnClientReady(Client* client, short revents);
  // What the consoles need at nowNs: keys decoded by the passing of time,
  // keys into the buffer (deliver), the status when due, a frame when
  // due, what waits to go out; the gone ones closed.
  void Step(int64_t nowNs, bool deliver);
  void BeforeSleep();
  // The watches' events and the timers as the consoles now need them.
  void Sync();
  // What was queued goes out on the next pass.
  void SendSoon();
  bool PeerAllowed(int fd, uid_t& uid) const;
  void ReadClient(Client& c, int64_t nowNs);
  void HandleLine(Client& c, const std::string& line, int64_t nowNs);
  void Handle(Client& c, const console::Hello& hello, int64_t nowNs);
  void Handle(Client& c, const console::Attach& attach, int64_t nowNs);
  void Handle(Client& c, const console::Detach& detach, int64_t nowNs);
  void Handle(Client& c, const console::StatusRequest& request, int64_t nowNs);
  void Handle(Client& c, const console::Keys& keys, int64_t nowNs);
  void Handle(Client& c, const console::Key& key, int64_t nowNs);
  void Handle(Client& c, const console::Answer& answer, int64_t nowNs);
  void Handle(Client& c, const console::Listen& listen, int64_t nowNs);
  void Send(Client& c, const std::string& line);
  void SendAll(const std::string& line);
  void SendStatus(Client* only);
  void SendFrame(bool force);
  std::string FrameMessage(const ScreenImage& image, const ScreenImage* before) const;
  void FlushClients();
  void Reap();
  bool DeliverKeys();
  std::string StatusMessage() const;
  int PageSecondsLeft() const;

  pc::Pc& pc_;
  int node_;
  int listenFd_;
  std::string path_;
  gid_t group_;
  bool haveGroup_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::function<ConsoleStatus()> statusSource_;
  PageAnswer* pageAnswer_ = nullptr;
  console::Activity activity_ = console::Activity::Waiting;
  std::string reason_;
  int64_t pageEndsNs_ = 0;  // while paging: when the alert runs out
  std::string lastStatus_;
  ScreenImage sent_;
  bool haveSent_ = false;
  uint64_t sentGeneration_ = 0;
  uint64_t sentCursor_ = 0;
  int64_t lastFrameNs_ = INT64_MIN / 2;
  int64_t lastStatusNs_ = INT64_MIN / 2;
  // The listening socket's watch: a console connecting is taken when a
  // poll finds it, as each console's socket is read when a poll finds it.
  int listenWatch_ = -1;
  int dueTimer_ = -1;   // the status update, key sequences, keys waiting for room
  int passTimer_ = -1;  // frames while the PC is busy; queued output
  int beforeSleep_ = -1;
  bool closed_ = false;
};

}  // namespace zk::host
