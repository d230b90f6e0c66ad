// One connection to a running door's console socket: lines of JSON in and
// out, non-blocking, for the console tool's commands.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/console/console_protocol.h"

namespace zk::console_tool {

class NodeLink {
 public:
  NodeLink(int node, std::string path) : node_(node), path_(std::move(path)) {}
  ~NodeLink();
  NodeLink(const NodeLink&) = delete;
  NodeLink& operator=(const NodeLink&) = delete;

  // Connects; false with the reason in error (no door there, refused).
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
  int fd_ = -1;
  host::console::LineReader in_;
  std::string out_;
  std::string problem_, lastError_;
};

// The run directory, where the doors serve their consoles.
std::string RunDirectory();

// Connects to every node in the run directory that links does not hold yet
// (a socket left by a killed run is skipped).
void LinkNewNodes(std::map<int, std::unique_ptr<NodeLink>>& links);

// What a status says the node is doing, in words ("waiting for a caller",
// "paging: REASON (12 s left)").
std::string DescribeActivity(const host::console::Status& status);

// "node 1: the run ended, exit 0", as every console says it.
std::string RunEndedLine(int node, int exitCode);

// "12:34" for seconds; "-" when unknown.
std::string Clock(int seconds);

}  // namespace zk::console_tool
