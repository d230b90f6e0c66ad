/*
 * Turns a host and port into a connected stream socket and wraps it in a StreamLine, either by
 * waiting for one incoming call or by calling out. Both ways resolve the name first and try the
 * addresses in the resolver's order until one works. Listening takes two steps: ListenForCaller
 * binds and reports the address, then Accept waits, takes one caller and closes the listening
 * socket. Failures return nullptr with error filled in, while a hang-up signal during the wait
 * yields a line without carrier.
 */
#include "host/line/line_tcp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "host/line/line_stream.h"

namespace zk::host {

namespace {

// Owns the resolver's list, so the early returns in the loops below free it too.
struct AddrInfoList {
  addrinfo* head = nullptr;
  ~AddrInfoList() {
    if (head) freeaddrinfo(head);
  }
};

bool Resolve(const LineSpec& spec, bool passive, AddrInfoList& out, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  std::string port = std::to_string(spec.port);
  int rc = getaddrinfo(spec.host.c_str(), port.c_str(), &hints, &out.head);
  if (rc != 0) {
    error = "cannot resolve \"" + spec.host + "\": " + gai_strerror(rc);
    return false;
  }
  return true;
}

uint16_t PortOf(const sockaddr_storage& ss) {
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&ss)->sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_port);
  return 0;
}

std::string Describe(const sockaddr_storage& ss) {
  char host[INET6_ADDRSTRLEN] = "?";
  if (ss.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&ss)->sin_addr, host, sizeof host);
  else if (ss.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_addr, host, sizeof host);
  return HostPort(host, PortOf(ss));
}

// Asks the kernel, since a bind to port 0 gets a port picked there. If the query fails, the zeroed
// family makes PortOf return 0.
sockaddr_storage LocalAddress(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  return ss;
}

// Socket options for a caller's connection: small writes leave at once (the
// line gathers its own blocks), and a peer that vanishes is found out.
void TuneCallerSocket(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
}

std::unique_ptr<pc::SerialLine> SocketLine(LineContext& ctx, int fd) {
  TuneCallerSocket(fd);
  // One descriptor serves both directions, and the StreamLine owns it from here on.
  return std::make_unique<StreamLine>(*ctx.loop, fd, fd, StreamLine::FdKind::Socket);
}

}  // namespace

std::string HostPort(const std::string& host, uint16_t port) {
  // A colon marks an IPv6 address: "::1" with port 23 gives "[::1]:23", where the brackets keep
  // the port apart.
  bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

CallerListener::~CallerListener() {
  if (fd_ >= 0) close(fd_);
}

uint16_t CallerListener::port() const { return PortOf(LocalAddress(fd_)); }

std::unique_ptr<CallerListener> ListenForCaller(const LineSpec& spec, LineContext& ctx, std::string& error) {
  AddrInfoList addrs;
  if (!Resolve(spec, true, addrs, error)) return nullptr;
  std::string where = HostPort(spec.host, spec.port);
  for (addrinfo* ai = addrs.head; ai; ai = ai->ai_next) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    int on = 1;
    // Lets a restarted door bind while connections of an earlier run linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && listen(fd, 1) == 0) {
      Notice(ctx, "waiting for a caller on " + Describe(LocalAddress(fd)));
      return std::make_unique<CallerListener>(fd);
    }
    // Taken before close(), which may overwrite errno. The text stays in error even if a later
    // address works, so success shows in the non-null result.
    error = SystemError("cannot listen on " + where);
    close(fd);
  }
  if (error.empty()) error = SystemError("cannot listen on " + where);
  return nullptr;
}

std::unique_ptr<pc::SerialLine> CallerListener::Accept(LineContext& ctx, std::string& error) {
  for (;;) {
    WaitResult w = WaitForFd(ctx, fd_, POLLIN, -1);
    if (w == WaitResult::HungUp) return HungUpWhileWaiting(ctx);
    if (w == WaitResult::Failed) {
      error = SystemError("waiting for a caller");
      return nullptr;
    }
    sockaddr_storage peer{};
    socklen_t plen = sizeof peer;
    int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
    if (fd < 0) continue;  // the caller gave up before we took the call: wait on
    close(fd_);  // one caller; nobody else gets in
    // Keeps the destructor from closing this number again, which by then may belong to another
    // descriptor.
    fd_ = -1;
    Notice(ctx, "caller connected from " + Describe(peer));
    return SocketLine(ctx, fd);
  }
}

std::unique_ptr<pc::SerialLine> ConnectToCaller(const LineSpec& spec, LineContext& ctx, std::string& error) {
  AddrInfoList addrs;
  if (!Resolve(spec, false, addrs, error)) return nullptr;
  std::string where = HostPort(spec.host, spec.port);
  for (addrinfo* ai = addrs.head; ai; ai = ai->ai_next) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return SocketLine(ctx, fd);
    // connect() blocks here, so a hang-up signal shows up as EINTR; it ends the attempts at once,
    // without trying further addresses.
    if (errno == EINTR && ctx.signals && ctx.signals->HangUpArrived()) {
      close(fd);
      return HungUpWhileWaiting(ctx);
    }
    error = SystemError("cannot connect to " + where);
    close(fd);
  }
  if (error.empty()) error = "cannot connect to " + where;
  return nullptr;
}

}  // namespace zk::host
