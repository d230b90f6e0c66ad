#include "host/line/line_pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <climits>

namespace zk::host {

namespace {

// How often the wait for the terminal program looks again: the master
// reports a hang-up for as long as nobody holds the other end, so there is
// no event to sleep on.
constexpr int kPeerPollMs = 50;

// The other end starts in raw mode, so the terminal program sees the door's
// bytes unchanged even before it sets the line up itself.
bool MakeSlaveRaw(const char* name) {
  int fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  close(fd);
  return true;
}

}  // namespace

bool PtyPeerOpen(int masterFd) {
  pollfd p{masterFd, POLLIN, 0};
  return poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
}

PtyLine::PtyLine(pc::HostLoop& loop, int masterFd, std::string slaveName, std::string link)
    : StreamLine(loop, masterFd, masterFd, FdKind::Other), slaveName_(std::move(slaveName)), link_(std::move(link)) {
  set_connected(false);
}

PtyLine::~PtyLine() {
  if (link_.empty()) return;
  char target[PATH_MAX];
  ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
  if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == slaveName_) unlink(link_.c_str());
}

std::unique_ptr<PtyLine> CreatePty(pc::HostLoop& loop, const std::string& link, std::string& error) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) {
    error = SystemError("cannot create a pseudo-terminal");
    return nullptr;
  }
  char name[PATH_MAX];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0 ||
      !MakeSlaveRaw(name)) {
    error = SystemError("cannot set up a pseudo-terminal");
    close(master);
    return nullptr;
  }
  if (!link.empty()) {
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0) {
      // An old link from an earlier run is replaced; anything else is not ours.
      if (!S_ISLNK(st.st_mode)) {
        error = link + " exists and is not a symbolic link";
        close(master);
        return nullptr;
      }
      unlink(link.c_str());
    }
    if (symlink(name, link.c_str()) != 0) {
      error = SystemError("cannot link " + link + " to " + name);
      close(master);
      return nullptr;
    }
  }
  return std::make_unique<PtyLine>(loop, master, name, link);
}

std::unique_ptr<PtyLine> OpenPty(const LineSpec& spec, LineContext& ctx, std::string& error) {
  std::unique_ptr<PtyLine> line = CreatePty(*ctx.loop, spec.path, error);
  if (!line) return nullptr;
  std::string where = spec.path.empty() ? line->slaveName() : spec.path + " (" + line->slaveName() + ")";
  Notice(ctx, "waiting for a terminal program on " + where);
  return line;
}

std::unique_ptr<pc::SerialLine> WaitForTerminal(std::unique_ptr<PtyLine> line, LineContext& ctx) {
  while (!PtyPeerOpen(line->masterFd())) {
    // Nothing to wait on but the signals: look again after a short while.
    if (WaitForFd(ctx, ctx.signals ? ctx.signals->fd() : -1, POLLIN, kPeerPollMs) == WaitResult::HungUp)
      return HungUpWhileWaiting(ctx);
  }
  line->TerminalConnected();
  Notice(ctx, "terminal program connected");
  return line;
}

}  // namespace zk::host
