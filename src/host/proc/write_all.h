// Writing the door's last words: to a terminal being put back, to standard
// error, to a log file.
#pragma once

#include <cstddef>

namespace zk::host {

// Writes all n bytes of p to fd, blocking or not, giving up after a few
// tries or on an error other than EINTR and EAGAIN: a dying process cannot
// afford to wait on a descriptor that takes nothing.
void WriteAll(int fd, const char* p, std::size_t n);

}  // namespace zk::host
