// One connection to a running door's console socket: lines of JSON in and
// out, non-blocking, for the console tool's commands.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/console/console_protocol.h"
#include "run_dir.h"

namespace zk::console_tool {

// The tool's one line about a node that failed it, on standard error
// ("zelkoran-console: node N: why"); returns the exit code, 1.
int NodeFailed(int node, const std::string& why);

class NodeLink {
 public:
  // peers: who may serve the run directory's sockets (run_dir.h), the only
  // users a door behind the socket may run as.
  NodeLink(int node, std::string path, RunDirPeers peers) : node_(node), path_(std::move(path)), peers_(peers) {}
  ~NodeLink();
  NodeLink(const NodeLink&) = delete;
  NodeLink& operator=(const NodeLink&) = delete;

  // Connects; false with the reason in error (no door there, refused, a
  // peer that is not the directory's owner: nothing is sent to that one).
  bool Connect(std::string& error);
  int fd() const { return fd_; }
  int node() const { return node_; }
  const std::string& path() const { return path_; }
  bool open() const { return fd_ >= 0; }

  template <class M>
  void Send(const M& message) {
    out_ += host::console::Encode(message);
    Flush();
  }
  // Reads what has arrived; false once the door has gone or may not be
  // trusted (problem() says why). A message that does not decode is left
  // out and kept in lastError().
  bool Read(std::vector<host::console::DoorMessage>& messages);
  // Writes what is queued; false once the door has gone.
  bool Flush();
  bool pending() const { return !out_.empty(); }
  // Waits up to timeoutMs for the next messages.
  bool ReadWithin(int timeoutMs, std::vector<host::console::DoorMessage>& messages);

  // The latest status the door sent.
  std::optional<host::console::Status> status;
  const std::string& problem() const { return problem_; }
  const std::string& lastError() const { return lastError_; }

 private:
  int node_;
  std::string path_;
  RunDirPeers peers_;
  int fd_ = -1;
  host::console::LineReader in_;
  std::string out_;
  std::string problem_, lastError_;
};

// The run directory, where the doors serve their consoles.
std::string RunDirectory();

// The run directory when it may be trusted (run_dir.h), with its owner;
// false with why empty when there is none, or with the line saying why it
// is not used.
bool TrustedRunDirectory(std::string& dir, RunDirPeers& peers, std::string& why);

// Connects to node's socket in the run directory, when the directory may be
// trusted; nullptr with the one line why (no directory, not trusted, no
// door, a peer that is not the directory's owner).
std::unique_ptr<NodeLink> LinkNode(int node, std::string& error);

// Connects to every node in the run directory that links does not hold yet
// (a socket left by a killed run is skipped). False, with the line why,
// when the directory is not trusted.
bool LinkNewNodes(std::map<int, std::unique_ptr<NodeLink>>& links, std::string& why);

// What a status says the node is doing, in words ("waiting for a caller",
// "paging: REASON (12 s left)").
std::string DescribeActivity(const host::console::Status& status);

// "node 1: the run ended, exit 0", as every console says it.
std::string RunEndedLine(int node, int exitCode);

// "12:34" for seconds; "-" when unknown.
std::string Clock(int seconds);

}  // namespace zk::console_tool
