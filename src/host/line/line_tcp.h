// TCP connections to the caller: listening for one caller at start
// (tcp-listen) or connecting out (tcp).
#pragma once

#include <memory>
#include <string>

#include "host/line/line_spec.h"
#include "host/line/line_wait.h"

namespace zk::host {

// A listening socket waiting for its one caller.
class CallerListener {
 public:
  explicit CallerListener(int fd) : fd_(fd) {}
  ~CallerListener();
  CallerListener(const CallerListener&) = delete;
  CallerListener& operator=(const CallerListener&) = delete;
  int fd() const { return fd_; }
  uint16_t port() const;  // the port actually listened on

  // Waits for the caller. A NoCarrierLine when a hang-up signal ends the
  // wait; nullptr with error set when waiting fails.
  std::unique_ptr<pc::SerialLine> Accept(LineContext& ctx, std::string& error);

 private:
  int fd_;
};

// Listens on spec.host:spec.port and says where on standard error; nullptr
// with error set when the port cannot be listened on.
std::unique_ptr<CallerListener> ListenForCaller(const LineSpec& spec, LineContext& ctx, std::string& error);

// Connects to spec.host:spec.port.
std::unique_ptr<pc::SerialLine> ConnectToCaller(const LineSpec& spec, LineContext& ctx, std::string& error);

// "host:port", with brackets around an IPv6 host.
std::string HostPort(const std::string& host, uint16_t port);

}  // namespace zk::host
