/*
 * Resumes after each partial write; every attempt counts towards the limit, and the caller is not
 * told when bytes remain unwritten.
 */
#include "host/proc/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace zk::host {

namespace {
constexpr int kMaxTries = 100;
}

void WriteAll(int fd, const char* p, std::size_t n) {
  for (int tries = 0; n > 0 && tries < kMaxTries; ++tries) {
    ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
    } else if (w < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    }
  }
}

}  // namespace zk::host
