// Where the door's messages for the sysop go. As a rule to standard error.
// When standard error is, or could be relayed to, the caller's line (a pty
// or socket in a drop-file run with a caller, or the same file as standard
// input or output while a caller is there), they go to the system log
// instead, tagged with the node, and standard error itself is put on the
// ZELKORAN_LOG file (or /dev/null), so that nothing written to it reaches
// the caller; so they do in a drop-file run whose standard error is
// /dev/null. ZELKORAN_LOG=FILE, when set, gets the door's messages either way.
#pragma once

#include <string>
#include <string_view>

namespace zk::host {

inline constexpr const char* kLogVariable = "ZELKORAN_LOG";
inline constexpr const char* kMessagePrefix = "zelkoran: ";
inline constexpr const char* kNullDevice = "/dev/null";

class MessageLog {
 public:
  MessageLog() = default;
  ~MessageLog();
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  // ZELKORAN_LOG's file, opened for appending. False with error set (one
  // line naming the variable) when it cannot be opened.
  bool OpenFile(const std::string& path, std::string& error);
  // From now on the system log and the file, never standard error.
  void KeepOffStderr(int node);
  bool offStderr() const { return offStderr_; }

  // One message line (UTF-8, without its end).
  void Write(std::string_view line);
  // A report of the PC (Pc::Report), a line of code page 437.
  static void ReportSink(void* ctx, std::string_view cp437Line);

 private:
  int fileFd_ = -1;
  bool offStderr_ = false;
  std::string ident_;  // the system log keeps a pointer to it
};

// Whether standard error could reach the caller: in a drop-file run with a
// caller when it is a terminal or a socket; with a caller on standard input
// and output when it is the same file as either.
bool StderrMayReachCaller(bool dropRunWithCaller, bool callerOnStdio);
// Standard error is /dev/null (or was closed and filled with it): messages
// written there are lost, so a drop-file run with a caller logs them.
bool StderrGoesNowhere();
// The descriptor is open on /dev/null.
bool IsNullDevice(int fd);

}  // namespace zk::host
