/*
 * Tries the possible places for a door's caller in a fixed order and stops at the first that
 * answers. The answer is a text spec or the local flag, and the search only asks the kernel about
 * descriptors, so it changes none of them. FillClosedStandardDescriptors does change the
 * descriptor table, yet the search still comes out the same: StdioIsCallerLine turns down the null
 * device as it does a closed descriptor.
 */
#include "host/line/hand_over.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "host/proc/message_log.h"

namespace zk::host {

namespace {

bool IsOpen(int fd) {
  return fcntl(fd, F_GETFD) >= 0;
}

// Compares device and inode numbers, not names, so a symbolic link to the console matches too.
bool IsFile(int fd, const std::string& path) {
  struct stat st {
  }, other{};
  return !path.empty() && fstat(fd, &st) == 0 && stat(path.c_str(), &other) == 0 &&
         st.st_dev == other.st_dev && st.st_ino == other.st_ino;
}

bool StdioIsCallerLine(const std::string& consolePath) {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO})
    if (!IsOpen(fd) || IsNullDevice(fd) || IsFile(fd, consolePath)) return false;
  return true;
}

// Standard input and output on a terminal: a package's pty that it relays
// to the caller (a door run with a caller never takes it as the sysop's).
bool StdioIsTerminal(const std::string& consolePath) {
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && StdioIsCallerLine(consolePath);
}

bool ParseFd(const std::string& s, int& fd) {
  // Parsing must reach the end of the text, so "5x" is refused; "-1" parses and fails the sign
  // test.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), fd, 10);
  return ec == std::errc() && end == s.data() + s.size() && fd >= 0;
}

std::string FdSpec(int fd) {
  return "fd:" + std::to_string(fd);
}

}  // namespace

bool IsSocketFd(int fd) {
  struct stat st {};
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

void FillClosedStandardDescriptors() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (IsOpen(fd)) continue;
    int null = open(kNullDevice, O_RDWR);
    // open takes the lowest free number, usually fd itself, which must then stay open.
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

bool FindHandedOverLine(const HandOverFacts& facts, HandedOver& out, std::string& error) {
  out = HandedOver{};
  if (!facts.lineOption.empty()) {
    out.spec = facts.lineOption;
    return true;
  }
  // Once set, a bad value ends the search; later sources are not tried.
  if (!facts.socketFdVariable.empty()) {
    int fd = -1;
    if (!ParseFd(facts.socketFdVariable, fd)) {
      error =
          std::string(kSocketFdVariable) + ": \"" + facts.socketFdVariable + "\" is not a descriptor number";
      return false;
    }
    if (!IsSocketFd(fd)) {
      error =
          std::string(kSocketFdVariable) + ": descriptor " + std::to_string(fd) + " is not an open socket";
      return false;
    }
    out.spec = FdSpec(fd);
    return true;
  }
  // A local drop file with socket handle 7 still goes on to the checks below.
  const bool handleIsSocket = facts.dropHandle && IsSocketFd(*facts.dropHandle);
  if (facts.localDropFile && !handleIsSocket) {
    out.local = true;
    return true;
  }
  // A pty the package relays comes before a socket it also left open.
  if (StdioIsTerminal(facts.consolePath)) {
    out.spec = "stdio";
    return true;
  }
  if (handleIsSocket) {
    out.spec = FdSpec(*facts.dropHandle);
    return true;
  }
  if (StdioIsCallerLine(facts.consolePath)) {
    out.spec = "stdio";
    return true;
  }
  error = "no caller's line: ";
  if (facts.dropHandle) error += "handle " + std::to_string(*facts.dropHandle) + " is not an open socket, ";
  error += "standard input and output are not a caller's line (give --line)";
  return false;
}

}  // namespace zk::host
