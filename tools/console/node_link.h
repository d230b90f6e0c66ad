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

namespace zk::console_tool {

class NodeLink {
 public:
  // owner: the run directory's owner, the only user (with root) a door
  // behind the socket may run as.
  NodeLink(int node, std::string path, uid_t owner) : node_(node), path_(std::move(path)), owner_(owner) {}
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
  uid_t owner_;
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
bool TrustedRunDirectory(std::string& dir, uid_t& owner, std::string& why);

// Connects to every node in the run directory that links does not hold yet
// (a socket left by a killed run is skipped). False, with the line why,
// when the directory is not trusted.
bool LinkNewNodes(std::map<int, std::unique_ptr<NodeLink>>& links, std::string& why);

// "12:34" for seconds; "-" when unknown.
std::string Clock(int seconds);

}  // namespace zk::console_tool
