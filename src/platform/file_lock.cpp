/*
 * Guards a file with a write lock tied to an open descriptor. Take opens the file, tries the lock
 * without waiting, writes the process id and keeps the descriptor, whose closing releases the
 * lock. FileLockHeld asks through a descriptor of its own.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace zk::pc {

namespace {

constexpr mode_t kLockFileMode = 0644;
constexpr std::size_t kPidTextMax = 24;

flock WholeFile(short type) {
  flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  // Length 0 reaches to the end of the file however far it grows, the id written later included.
  fl.l_len = 0;
  return fl;
}

long ReadPid(int fd) {
  char buf[kPidTextMax] = {};
  ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return 0;
  long pid = 0;
  auto [end, ec] = std::from_chars(buf, buf + n, pid, 10);
  return ec == std::errc() && pid > 0 ? pid : 0;
}

}  // namespace

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // the lock goes with its description
}

FileLock::Result FileLock::Take(const std::string& hostPath, long& holderPid, std::string& error) {
  holderPid = 0;
  int fd = ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kLockFileMode);
  if (fd < 0) {
    error = hostPath + ": " + std::strerror(errno);
    return Result::Failed;
  }
  flock fl = WholeFile(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    // Kept now, since the read and close below may change errno.
    const int err = errno;
    if (err == EACCES || err == EAGAIN) {
      holderPid = ReadPid(fd);
      ::close(fd);
      return Result::InUse;
    }
    ::close(fd);
    error = hostPath + ": cannot be locked: " + std::strerror(err);
    return Result::Failed;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // A write that fails leaves the lock held; only the process id is not told.
  const bool told = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) > 0;
  (void)told;
  // The previous lock goes only once the new one is held, so a failed Take leaves it in force.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  path_ = hostPath;
  return Result::Taken;
}

bool FileLockHeld(const std::string& hostPath) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  flock fl = WholeFile(F_WRLCK);
  // The kernel sets l_type to F_UNLCK when nothing conflicts, else it describes the blocking lock.
  const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

}  // namespace zk::pc
