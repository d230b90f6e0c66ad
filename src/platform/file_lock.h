// A lock that marks a file as taken by one process for as long as that
// process lives: an open file description lock on the whole file, which the
// kernel lets go when the process ends in any way (SIGKILL included), so
// that nothing left on disk stops the next one. The holder writes its
// process id into the file, for whoever finds the lock taken.
#pragma once

#include <string>

namespace zk::pc {

class FileLock {
 public:
  enum class Result { Taken, InUse, Failed };

  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Creates hostPath when missing and takes its lock without waiting. InUse:
  // another holds it, holderPid its process id (0 when it has not written it
  // yet). Failed: error says why (the file cannot be made or opened).
  Result Take(const std::string& hostPath, long& holderPid, std::string& error);
  bool held() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Whether some open file description holds the lock of hostPath: a missing
// or unreadable file is not held.
bool FileLockHeld(const std::string& hostPath);

}  // namespace zk::pc
