// Connections the door is handed rather than opens: an inherited descriptor
// (fd:N, a socket or a terminal a BBS passes on) and standard input and
// output (stdio).
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "host/line/line_spec.h"
#include "host/line/line_stream.h"
#include "host/line/line_wait.h"

namespace zk::host {

// A terminal switched to raw bytes for the life of the line, and put back
// as it was afterwards.
class RawTerminal {
 public:
  RawTerminal() = default;
  ~RawTerminal() { Restore(); }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  // Switches fd to raw mode when it is a terminal; false when it is not one.
  bool Enter(int fd);
  void Restore();

 private:
  int fd_ = -1;
  termios saved_{};
};

// A StreamLine over handed-on descriptors; a terminal among them is in raw
// mode while the line lives.
class HandedLine : public StreamLine {
 public:
  HandedLine(pc::HostLoop& loop, int inFd, int outFd, FdKind kind);

 private:
  RawTerminal rawIn_, rawOut_;
};

// fd:N. Fails when N is not an open descriptor.
std::unique_ptr<pc::SerialLine> OpenInheritedFd(const LineSpec& spec, LineContext& ctx, std::string& error);

// stdio: input from descriptor 0, output to descriptor 1.
std::unique_ptr<pc::SerialLine> OpenStdio(const LineSpec& spec, LineContext& ctx, std::string& error);

}  // namespace zk::host
