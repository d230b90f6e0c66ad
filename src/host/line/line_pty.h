// A pseudo-terminal for a terminal program (picocom, minicom) on this
// machine: the door holds the master side, the terminal program opens the
// other end, found by its name or a symbolic link. Carrier is up while the
// other end is open; a pty has no modem lines, so DSR stays on and CTS and
// RTS carry the line's own flow control.
#pragma once

#include <memory>
#include <string>

#include "host/line/line_spec.h"
#include "host/line/line_stream.h"
#include "host/line/line_wait.h"

namespace zk::host {

class PtyLine : public StreamLine {
 public:
  PtyLine(pc::HostLoop& loop, int masterFd, std::string slaveName, std::string link);
  ~PtyLine() override;  // removes the link
  const std::string& slaveName() const { return slaveName_; }
  int masterFd() const { return inFd(); }
  // A terminal program has opened the other end: the line watches the
  // master from now on (before, it would see only the missing peer).
  void TerminalConnected() { set_connected(true); }

 private:
  std::string slaveName_;
  std::string link_;
};

// Creates the pty and makes the link (link may be empty); nullptr with
// error set on failure.
std::unique_ptr<PtyLine> CreatePty(pc::HostLoop& loop, const std::string& link, std::string& error);

// Creates the pty for spec and says on standard error where a terminal
// program finds it.
std::unique_ptr<PtyLine> OpenPty(const LineSpec& spec, LineContext& ctx, std::string& error);

// Waits until a terminal program has opened the other end. The line itself,
// or a NoCarrierLine when a hang-up signal ends the wait.
std::unique_ptr<pc::SerialLine> WaitForTerminal(std::unique_ptr<PtyLine> line, LineContext& ctx);

// Whether a program has the other end of the master open.
bool PtyPeerOpen(int masterFd);

}  // namespace zk::host
