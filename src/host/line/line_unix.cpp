/*
 * Connects to a listening Unix-domain socket and hands the descriptor to a StreamLine, or returns
 * a NoCarrierLine if a hang-up signal interrupts the connect.
 */
#include "host/line/line_unix.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/line/line_stream.h"

namespace zk::host {

std::unique_ptr<pc::SerialLine> ConnectToUnixSocket(const LineSpec& spec, LineContext& ctx,
                                                    std::string& error) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path exactly as long as sun_path is refused too, because one byte is kept for the
  // terminating zero that the zeroed addr supplies.
  if (spec.path.size() >= sizeof addr.sun_path) {
    error = "socket path \"" + spec.path + "\" is too long (at most " +
            std::to_string(sizeof addr.sun_path - 1) + " bytes)";
    return nullptr;
  }
  std::memcpy(addr.sun_path, spec.path.data(), spec.path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = SystemError("cannot make a socket");
    return nullptr;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
    return std::make_unique<StreamLine>(*ctx.loop, fd, fd, StreamLine::FdKind::Socket);
  // Checked before close(), which may change errno.
  if (errno == EINTR && ctx.signals && ctx.signals->HangUpArrived()) {
    close(fd);
    return HungUpWhileWaiting(ctx);
  }
  error = SystemError("cannot connect to " + spec.path);
  close(fd);
  return nullptr;
}

}  // namespace zk::host
