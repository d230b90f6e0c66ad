/*
 * Wraps descriptors the process already holds in a HandedLine, which puts terminals among them
 * into raw mode. Both open functions first check that the descriptors are open, and report failure
 * through error and a null pointer.
 */
#include "host/line/line_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zk::host {

namespace {

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool SameFile(int a, int b) {
  struct stat sa {}, sb {};
  return a == b || (fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino);
}

}  // namespace

bool RawTerminal::Enter(int fd) {
  termios t{};
  if (!isatty(fd) || tcgetattr(fd, &t) != 0) return false;
  saved_ = t;
  fd_ = fd;
  cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
  return true;
}

void RawTerminal::Restore() {
  // fd_ is -1 before a successful Enter and after a restore, so a repeated call does nothing.
  if (fd_ < 0) return;
  tcsetattr(fd_, TCSANOW, &saved_);
  fd_ = -1;
}

// The RawTerminal members are destroyed before the StreamLine base closes the descriptors, so
// Restore still has an open terminal to set.
HandedLine::HandedLine(pc::HostLoop& loop, int inFd, int outFd, FdKind kind)
    : StreamLine(loop, inFd, outFd, kind) {
  if (kind != FdKind::Socket) {
    rawIn_.Enter(inFd);
    // The same terminal on both sides needs switching once.
    if (!SameFile(inFd, outFd)) rawOut_.Enter(outFd);
  }
}

std::unique_ptr<pc::SerialLine> OpenInheritedFd(const LineSpec& spec, LineContext& ctx, std::string& error) {
  int flags = fcntl(spec.fd, F_GETFD);
  if (flags < 0) {
    error = "descriptor " + std::to_string(spec.fd) + " is not open";
    return nullptr;
  }
  // Keeps programs started later through exec from inheriting the caller's connection.
  fcntl(spec.fd, F_SETFD, flags | FD_CLOEXEC);
  auto kind = IsSocket(spec.fd) ? StreamLine::FdKind::Socket : StreamLine::FdKind::Other;
  return std::make_unique<HandedLine>(*ctx.loop, spec.fd, spec.fd, kind);
}

std::unique_ptr<pc::SerialLine> OpenStdio(const LineSpec&, LineContext& ctx, std::string& error) {
  if (fcntl(STDIN_FILENO, F_GETFD) < 0 || fcntl(STDOUT_FILENO, F_GETFD) < 0) {
    error = "standard input or output is not open";
    return nullptr;
  }
  return std::make_unique<HandedLine>(*ctx.loop, STDIN_FILENO, STDOUT_FILENO, StreamLine::FdKind::Other);
}

}  // namespace zk::host
