// SIGHUP and SIGTERM as the loss of the caller's carrier: a BBS that hangs
// up or stops the door still gets its records written back, because the door
// ends through its carrier check. The handler only writes a byte into a pipe;
// the rest happens in the program's own flow. A second signal of either kind
// ends the program at once.
#pragma once

#include <csignal>
#include <functional>

#include "platform/host_hooks.h"

namespace zk::host {

class HangUpSignals : public pc::HostPollable {
 public:
  // Installs the handlers; onHangUp runs from Pump once a signal has come.
  explicit HangUpSignals(std::function<void()> onHangUp);
  ~HangUpSignals() override;  // puts the previous handlers back
  HangUpSignals(const HangUpSignals&) = delete;
  HangUpSignals& operator=(const HangUpSignals&) = delete;

  bool ok() const { return readFd_ >= 0; }
  // The descriptor that becomes readable when a signal has come (for waits
  // outside the PC's own sleep, such as waiting for a caller).
  int fd() const { return readFd_; }
  // True once a hang-up signal has come; reads what the handler wrote.
  bool Check();

  void CollectPollFds(std::vector<pollfd>& fds) override;
  bool Pump() override;

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
  bool raised_ = false;
  bool reported_ = false;
  std::function<void()> onHangUp_;
  struct sigaction oldHup_ {}, oldTerm_ {}, oldPipe_ {};
};

}  // namespace zk::host
