/*
 * Opens a door's Unix socket, checks who serves it, then moves queued output and decoded input
 * without blocking. Connect comes first: it checks the peer, makes the socket non-blocking and
 * queues the greeting. After that callers poll fd(), and Read drains the socket into messages. A
 * protocol failure sets problem_, and Read then returns false for good. LinkNode and LinkNewNodes
 * build links only once the run directory has passed its trust check.
 */
#include "node_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zk::console_tool {

NodeLink::~NodeLink() {
  if (fd_ >= 0) ::close(fd_);
}

bool NodeLink::Connect(std::string& error) {
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path and its closing NUL must both fit: with Linux's 108 bytes, a path of 107 passes and
  // one of 108 is refused.
  if (path_.size() >= sizeof addr.sun_path) {
    error = path_ + ": path too long";
    return false;
  }
  std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    error = errno == ECONNREFUSED ? "no door is running there" : std::strerror(errno);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  }
  // Whoever listens must be one who may serve the directory's sockets.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || !peers_.Allowed(cred.uid, cred.gid)) {
    error = "not using " + path_ + ": it is served by " + UserName(cred.uid) + ", not by " + peers_.Describe();
    // Within Connect only a refused peer sets problem_. LinkNewNodes tells by it a wrong server,
    // which it reports, from a dead socket, which it skips.
    problem_ = error;
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  // Non-blocking only from here, so connect itself may wait. Read and Flush need EAGAIN to know
  // when to stop.
  int flags = ::fcntl(fd_, F_GETFL);
  ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  Send(host::console::Hello{});  // the door says so when it speaks another version
  return true;
}

bool NodeLink::Flush() {
  while (fd_ >= 0 && !out_.empty()) {
    // MSG_NOSIGNAL makes a vanished door an error return; a SIGPIPE would end the tool. If 60 of
    // 100 queued bytes are taken, 40 stay in out_ for the next turn.
    ssize_t w = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
    if (w > 0) {
      out_.erase(0, static_cast<std::size_t>(w));
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A full socket buffer is no failure: the rest stays queued and pending() stays true until a
      // later Flush.
      return true;
    } else {
      return false;
    }
  }
  return fd_ >= 0;
}

bool NodeLink::Read(std::vector<host::console::DoorMessage>& messages) {
  namespace console = host::console;
  if (fd_ < 0 || !problem_.empty()) return false;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n > 0) {
      if (!in_.Feed(std::string_view(buf, static_cast<std::size_t>(n)))) {
        problem_ = "the door sent a line longer than " + std::to_string(console::kMaxLineBytes) + " bytes";
        return false;
      }
      std::string line;
      while (in_.Next(line)) {
        console::DoorMessage msg;
        console::DecodeError error;
        if (!console::Decode(line, msg, error)) {
          // A line that is not JSON ends the link, while JSON that does not decode costs only that
          // one message.
          if (error.kind == console::DecodeError::Kind::NotJson) {
            problem_ = "the door sent a line that is not JSON";
            return false;
          }
          lastError_ = error.Describe();
          continue;
        }
        if (auto* hello = std::get_if<console::Hello>(&msg); hello && hello->version != console::kProtocolVersion) {
          problem_ = "the door speaks console protocol version " + std::to_string(hello->version) +
                     "; this tool speaks version " + std::to_string(console::kProtocolVersion);
          return false;
        }
        if (auto* s = std::get_if<console::Status>(&msg)) status = *s;
        messages.push_back(std::move(msg));
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The socket is drained, the only way out that returns true. Messages decoded before a false
    // return are already in the vector, so a caller handles them before it drops the link.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

bool NodeLink::ReadWithin(int timeoutMs, std::vector<host::console::DoorMessage>& messages) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) < 0 && errno != EINTR) return false;
  return Read(messages);
}

std::string RunDirectory() {
  return host::console::RunDirectory(
      [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
      },
      ::geteuid());
}

bool TrustedRunDirectory(std::string& dir, RunDirPeers& peers, std::string& why) {
  dir = RunDirectory();
  // CheckRunDirectory writes nothing to why for a missing directory, so a leftover text would turn
  // "no directory" into a refusal.
  why.clear();
  return CheckRunDirectory(dir, peers, why) == RunDirTrust::Trusted;
}

std::unique_ptr<NodeLink> LinkNode(int node, std::string& error) {
  std::string dir;
  RunDirPeers peers;
  if (!TrustedRunDirectory(dir, peers, error)) {
    if (error.empty()) error = "no door is running (no directory " + dir + ")";
    return nullptr;
  }
  auto link = std::make_unique<NodeLink>(node, host::console::SocketPath(dir, node), peers);
  if (!link->Connect(error)) {
    error = "node " + std::to_string(node) + ": " + error;
    return nullptr;
  }
  return link;
}

bool LinkNewNodes(std::map<int, std::unique_ptr<NodeLink>>& links, std::string& why) {
  std::string dir;
  RunDirPeers peers;
  if (!TrustedRunDirectory(dir, peers, why)) return why.empty();
  for (auto& [node, path] : host::console::ListSockets(dir)) {
    if (links.count(node)) continue;
    auto link = std::make_unique<NodeLink>(node, path, peers);
    std::string error;
    // A dead socket is passed over and tried again on the next call. A refused peer makes the
    // result false, yet links made in the same call stay in the map; of several refusals the last
    // one is kept.
    if (link->Connect(error)) links[node] = std::move(link);
    else if (!link->problem().empty()) why = error;
  }
  return why.empty();
}

std::string Clock(int seconds) {
  if (seconds < 0) return "-";
  char buf[32];
  // Minutes do not roll over into hours: 754 gives "12:34" and 3725 gives "62:05".
  std::snprintf(buf, sizeof buf, "%d:%02d", seconds / 60, seconds % 60);
  return buf;
}

std::string DescribeActivity(const host::console::Status& status) {
  using host::console::Activity;
  if (status.activity == Activity::WaitingForCaller) return "waiting for a caller";
  std::string text(host::console::kActivityNames[static_cast<std::size_t>(status.activity)]);
  if (status.activity != Activity::Paging) return text;
  if (!status.reason.empty()) text += ": " + host::console::Visible(status.reason);
  if (status.pageSecondsLeft) text += " (" + std::to_string(*status.pageSecondsLeft) + " s left)";
  return text;
}


std::string RunEndedLine(int node, int exitCode) {
  return "node " + std::to_string(node) + ": the run ended, exit " + std::to_string(exitCode);
}

int NodeFailed(int node, const std::string& why) {
  std::fprintf(stderr, "zelkoran-console: node %d: %s\n", node, why.c_str());
  return 1;
}

}  // namespace zk::console_tool
