/*
 * Sends each message line to the log file, if one is open, and to either the system log or
 * standard error, as offStderr_ decides. KeepOffStderr sets that flag for good and redirects
 * descriptor 2 itself. OpenFile has to succeed before it if stray output is to land in the file.
 * The functions at the end only inspect descriptors.
 */
#include "host/proc/message_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/cp437/cp437.h"
#include "host/proc/write_all.h"

namespace zk::host {

namespace {

constexpr mode_t kLogFileMode = 0640;

bool SameFile(int a, int b) {
  struct stat sa {
  }, sb{};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  // Character devices are compared by device number, since two directory entries with different
  // inodes can lead to the same device.
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool TerminalOrSocket(int fd) {
  struct stat st {};
  return isatty(fd) || (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode));
}

}  // namespace

MessageLog::~MessageLog() {
  if (offStderr_) closelog();
  if (fileFd_ >= 0) ::close(fileFd_);
}

bool MessageLog::OpenFile(const std::string& path, std::string& error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, kLogFileMode);
  if (fd < 0) {
    error = std::string(kLogVariable) + ": cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // The former file is closed only once the new one is open, so a failed call leaves logging as it
  // was.
  if (fileFd_ >= 0) ::close(fileFd_);
  fileFd_ = fd;
  return true;
}

void MessageLog::KeepOffStderr(int node) {
  if (offStderr_) return;
  // Text still buffered goes to the old destination before the descriptor is replaced.
  std::fflush(stderr);
  // Standard error on the log file, or on /dev/null: whatever else writes to
  // it can no longer reach the caller.
  int target = fileFd_ >= 0 ? ::dup(fileFd_) : ::open(kNullDevice, O_WRONLY | O_CLOEXEC);
  if (target >= 0) {
    ::dup2(target, STDERR_FILENO);
    ::close(target);
  }
  // Node 3 gives "zelkoran-node3", node 0 plain "zelkoran".
  ident_ = node > 0 ? "zelkoran-node" + std::to_string(node) : "zelkoran";
  openlog(ident_.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
  offStderr_ = true;
}

void MessageLog::Write(std::string_view line) {
  if (offStderr_) {
    // The system log's tag already names the program, so the prefix is cut there; the file keeps
    // the whole line.
    std::string_view text = line;
    if (text.substr(0, std::strlen(kMessagePrefix)) == kMessagePrefix)
      text.remove_prefix(std::strlen(kMessagePrefix));
    // The fixed format keeps a % in the message from being interpreted, and the length is passed
    // because a view need not end in a null.
    syslog(LOG_NOTICE, "%.*s", static_cast<int>(text.size()), text.data());
  }
  const std::string withEnd = std::string(line) + "\n";
  if (fileFd_ >= 0) WriteAll(fileFd_, withEnd.data(), withEnd.size());
  if (!offStderr_) {
    std::fflush(stderr);
    WriteAll(STDERR_FILENO, withEnd.data(), withEnd.size());
  }
}

void MessageLog::ReportSink(void* ctx, std::string_view cp437Line) {
  static_cast<MessageLog*>(ctx)->Write(Cp437ToUtf8(cp437Line));
}

bool IsNullDevice(int fd) {
  struct stat st {
  }, null{};
  return fstat(fd, &st) == 0 && stat(kNullDevice, &null) == 0 && S_ISCHR(st.st_mode) &&
         st.st_rdev == null.st_rdev;
}

bool StderrGoesNowhere() {
  return IsNullDevice(STDERR_FILENO);
}

bool StderrMayReachCaller(bool dropRunWithCaller, bool callerOnStdio) {
  // In a drop-file run a terminal or socket is enough, even if it differs from standard input and
  // output; other kinds go on to the comparison below.
  if (dropRunWithCaller && TerminalOrSocket(STDERR_FILENO)) return true;
  if (!dropRunWithCaller && !callerOnStdio) return false;
  return SameFile(STDERR_FILENO, STDIN_FILENO) || SameFile(STDERR_FILENO, STDOUT_FILENO);
}

}  // namespace zk::host
