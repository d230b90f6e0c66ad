/*
 * Serves one node's consoles on a Unix-domain socket: it lets permitted peers in, turns their
 * lines into messages, passes their keys to the running program and sends them screens, statuses,
 * events and sound. Outgoing lines are queued per client by Send and written by FlushClients; a
 * client that fails is just marked, and Reap or Close frees it later. The loop's watches and
 * timers lead to Step, which delivers keys, sends, flushes and reaps in that order, then has Sync
 * set the next wake-ups from what is left. Close must run before the object goes, since the loop's
 * callbacks hold this.
 */
#include "host/console/console_server.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "host/cp437/cp437.h"

namespace zk::host {

namespace {

constexpr std::size_t kReadChunk = 4096;
// Bounds one ReadClient call, so that a console that keeps sending cannot hold up the program:
// after 16 full chunks of 4096 bytes the rest stays in the socket for a later call.
constexpr std::size_t kMaxReadAtOnce = 64 * 1024;

std::string ErrorLine(std::string message) {
  console::Error e;
  e.message = std::move(message);
  return console::Encode(e);
}

// A directory of the door's own account that nobody outside the bits of
// writersRefused may write to; st receives what lstat found.
bool OwnDirectory(const std::string& dir, mode_t writersRefused, struct stat& st, std::string& error) {
  // lstat, not stat: a symbolic link is refused here even when it leads to a proper directory.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "the console directory " + dir + " is not a directory";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    error = "the console directory " + dir + " belongs to another user";
    return false;
  }
  // With 022 a directory of mode 0775 is refused (the group may write); with 002 it passes. A mask
  // of 0 refuses nothing.
  if (st.st_mode & writersRefused) {
    // Another user may have left a socket of theirs in it: not used.
    error = "the console directory " + dir + " may be written by others";
    return false;
  }
  return true;
}

// The shared run directory is the administrator's (tmpfiles.d): left as it
// is, but it must be the door's account's and nobody else may write to it.
bool SharedDirectoryFit(const std::string& dir, std::string& error) {
  struct stat st {};
  // 002 tests the write bit for others alone; a group that may write is accepted here.
  return OwnDirectory(dir, 002, st, error);
}

// The run directory: made 0700 (0750 with a console group) when missing;
// when it is there it must be a directory of our own that nobody else (with
// a console group: nobody outside it) may write to, since a socket another
// user left in it would stay.
bool PrepareDirectory(const std::string& dir, bool haveGroup, gid_t groupId, std::string& error) {
  const mode_t mode = haveGroup ? 0750 : 0700;
  if (dir == console::kSharedRunDir) return SharedDirectoryFit(dir, error);
  // An existing directory is no failure yet: OwnDirectory below decides whether it will do.
  bool made = ::mkdir(dir.c_str(), mode) == 0;
  if (!made && errno != EEXIST) {
    error = "cannot make the console directory " + dir + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // A directory made just now is not tested for writers, as its mode is set below; one that was
  // there is tested before anything in it is changed.
  if (!OwnDirectory(dir, made ? 0 : (haveGroup ? 002 : 022), st, error)) return false;
  // Without a console group an existing directory keeps the mode it has.
  if (made || haveGroup) {
    // An owner of -1 leaves the owner as it is. The group comes before the mode, so that 0750
    // opens the directory to the console group and not to the group it had.
    if (haveGroup && st.st_gid != groupId && ::chown(dir.c_str(), static_cast<uid_t>(-1), groupId) != 0) {
      error = "cannot give the console directory " + dir + " to its group: " + std::strerror(errno);
      return false;
    }
    ::chmod(dir.c_str(), mode);
  }
  return true;
}

// A socket already at path: one a killed run left is removed; one that
// answers belongs to a run that is still going.
bool ClearStaleSocket(const std::string& path, std::string& error) {
  struct stat st {};
  // Nothing to clear; if lstat failed for another reason, bind in Open will report it.
  if (::lstat(path.c_str(), &st) != 0) return true;
  if (!S_ISSOCK(st.st_mode)) {
    error = path + " is there and is not a socket";
    return false;
  }
  // Connecting is the test: it succeeds only while some process listens, whereas a file left by a
  // dead run refuses.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must fit sun_path with its final NUL; Open checks that before it calls this.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  bool live = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  if (live) {
    error = "another run already serves " + path;
    return false;
  }
  ::unlink(path.c_str());
  return true;
}

}  // namespace

// Returns null with error set on any failure. The order matters: the directory is checked before
// anything in it is touched, a stale socket goes before bind, and the group and mode are put on
// the file that bind made.
std::unique_ptr<ConsoleServer> ConsoleServer::Open(pc::Pc& pc, int node, std::string& error) {
  gid_t groupId = 0;
  bool haveGroup = false;
  const std::string groupName = pc.GetEnv(console::kGroupVariable);
  if (!groupName.empty()) {
    group* g = ::getgrnam(groupName.c_str());
    if (!g) {
      error = std::string(console::kGroupVariable) + "=" + groupName + " is not a group";
      return nullptr;
    }
    // getgrnam's result lies in storage a later call may overwrite, so the number is copied out at
    // once.
    groupId = g->gr_gid;
    haveGroup = true;
  }
  const std::string dir =
      console::RunDirectory([&pc](const char* name) { return pc.GetEnv(name); }, ::geteuid());
  // In the shared directory the sockets are the directory's group's, the
  // console group, unless ZELKORAN_CONSOLE_GROUP names another.
  struct stat shared {};
  // Any group permission bit counts: mode 0750 gives 050 and makes the directory's group the
  // console group, while 0700 gives 0 and leaves the sockets to the account alone.
  if (!haveGroup && dir == console::kSharedRunDir && ::stat(dir.c_str(), &shared) == 0 && (shared.st_mode & 070)) {
    groupId = shared.st_gid;
    haveGroup = true;
  }
  const std::string path = console::SocketPath(dir, node);
  sockaddr_un addr{};
  // An equal length is too long as well, because the final NUL needs a byte: with Linux's 108
  // bytes the longest path is 107.
  if (path.size() >= sizeof addr.sun_path) {
    error = "the console socket's path " + path + " is too long";
    return nullptr;
  }
  if (!PrepareDirectory(dir, haveGroup, groupId, error) || !ClearStaleSocket(path, error)) return nullptr;
  // Non-blocking, so that Accept can take connections until none is left without stalling the
  // program.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("cannot make the console socket: ") + std::strerror(errno);
    return nullptr;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    error = "cannot serve the console on " + path + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  if (haveGroup && ::chown(path.c_str(), static_cast<uid_t>(-1), groupId) != 0) {
    error = "cannot give the console socket " + path + " to its group: " + std::strerror(errno);
    ::unlink(path.c_str());
    ::close(fd);
    return nullptr;
  }
  ::chmod(path.c_str(), haveGroup ? 0660 : 0600);
  // From here the server owns the descriptor and the socket file; Close closes the one and removes
  // the other.
  return std::unique_ptr<ConsoleServer>(new ConsoleServer(pc, node, fd, path, groupId, haveGroup));
}

// Registers with the loop and keeps the handles for Close to give back. Both timers start at
// kNever, and Sync gives them real deadlines.
ConsoleServer::ConsoleServer(pc::Pc& pc, int node, int listenFd, std::string path, gid_t groupId, bool haveGroup)
    : pc_(pc), node_(node), listenFd_(listenFd), path_(std::move(path)), group_(groupId), haveGroup_(haveGroup) {
  pc::HostLoop& loop = pc_.loop();
  // Accept only queues the greeting; the Step after it sends it.
  listenWatch_ = loop.Watch(listenFd_, POLLIN, [this](short) {
    Accept();
    Step(pc_.clock().NowNs(), true);
  });
  auto step = [this] { Step(pc_.clock().NowNs(), true); };
  dueTimer_ = loop.Timer(pc::HostLoop::kNever, step);
  passTimer_ = loop.PassTimer(pc::HostLoop::kNever, step);
  beforeSleep_ = loop.OnBeforeSleep([this] { BeforeSleep(); });
}

ConsoleServer::~ConsoleServer() {
  // An owner that did not call Close itself has the run reported as ended with exit code 0.
  if (!closed_) Close(0);
}

// Goes by the credentials the kernel recorded for the connection, not by anything the peer says.
// The door's own account passes even without a console group.
bool ConsoleServer::PeerAllowed(int fd, uid_t& uid) const {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  uid = cred.uid;
  if (cred.uid == ::geteuid()) return true;
  return haveGroup_ && console::UserInGroup(cred.uid, cred.gid, group_);
}

void ConsoleServer::Accept() {
  for (;;) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      // Normally EAGAIN, no connection left; other errors also end this round, and the watch on
      // the socket stays.
      return;
    }
    uid_t uid = 0;
    if (!PeerAllowed(fd, uid)) {
      const std::string refused = ErrorLine("not allowed");
      // Sent directly, as a refused peer has no Client to queue on. The result is ignored because
      // the socket is closed either way.
      [[maybe_unused]] ssize_t w = ::send(fd, refused.data(), refused.size(), MSG_NOSIGNAL);
      ::close(fd);
      continue;
    }
    if (static_cast<int>(clients_.size()) >= kMaxConsoles) {
      const std::string full = ErrorLine("too many consoles");
      [[maybe_unused]] ssize_t w = ::send(fd, full.data(), full.size(), MSG_NOSIGNAL);
      ::close(fd);
      continue;
    }
    auto c = std::make_unique<Client>();
    c->fd = fd;
    c->uid = uid;
    console::Hello hello;
    hello.node = node_;
    hello.pid = static_cast<int>(::getpid());
    // Hello is queued before the status and before the client joins clients_, so no broadcast can
    // come ahead of it.
    Send(*c, console::Encode(hello));
    Send(*c, StatusMessage());
    Client* client = c.get();
    // The raw pointer stays good when clients_ grows or shrinks, since the Client itself is on the
    // heap. Reap and Close remove the watch before they free it.
    c->watch = pc_.loop().Watch(fd, POLLIN, [this, client](short revents) { OnClientReady(client, revents); });
    clients_.push_back(std::move(c));
  }
}

// The caller's name and the reason are held in CP437 and converted here, since the protocol
// carries UTF-8.
std::string ConsoleServer::StatusMessage() const {
  ConsoleStatus s;
  if (statusSource_) s = statusSource_();
  console::Status status;
  status.node = node_;
  status.caller = Cp437ToUtf8(s.caller);
  status.activity = activity_;
  status.reason = Cp437ToUtf8(reason_);
  status.secondsLeft = s.secondsLeft;
  if (activity_ == console::Activity::Paging) status.pageSecondsLeft = PageSecondsLeft();
  return console::Encode(status);
}

int ConsoleServer::PageSecondsLeft() const {
  const int64_t left = pageEndsNs_ - pc_.clock().NowNs();
  // Rounds up, so that 0 means the alert has run out: 1 ns left gives 1 and 1.5 s gives 2.
  return left <= 0 ? 0 : static_cast<int>((left + 999'999'999) / 1'000'000'000);
}

void ConsoleServer::SetWaitingForCaller(bool waiting) {
  if (closed_) return;
  activity_ = waiting ? console::Activity::WaitingForCaller : console::Activity::Waiting;
  SendStatus(nullptr);
  FlushClients();
  Sync();
}

void ConsoleServer::Send(Client& c, const std::string& line) {
  if (c.dead) return;
  // Counts unsent bytes only. A line that would pass the limit is left out whole and the client
  // marked dead; it is not erased here because callers are often looping over clients_.
  if (c.out.size() - c.sent + line.size() > kDropBytes) {
    c.dead = true;
    return;
  }
  c.out += line;
}

void ConsoleServer::SendAll(const std::string& line) {
  for (auto& c : clients_) Send(*c, line);
}

// With a client given, answers that one even if nothing changed and leaves lastStatus_ alone;
// otherwise tells all, and only when the text differs from the last broadcast.
void ConsoleServer::SendStatus(Client* only) {
  std::string msg = StatusMessage();
  if (only) {
    Send(*only, msg);
    return;
  }
  if (msg == lastStatus_) return;
  lastStatus_ = msg;
  SendAll(msg);
}

void ConsoleServer::ReadClient(Client& c, int64_t nowNs) {
  char buf[kReadChunk];
  for (std::size_t total = 0; !c.dead && !c.ending && total < kMaxReadAtOnce;) {
    ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
      total += static_cast<std::size_t>(n);
      if (!c.in.Feed(std::string_view(buf, static_cast<std::size_t>(n)))) {
        c.dead = true;
        return;
      }
      // Lines are handled after each chunk, so a line that ends the connection stops the reading
      // of what follows it.
      std::string line;
      while (!c.dead && !c.ending && c.in.Next(line)) HandleLine(c, line, nowNs);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // Reached on end of stream (0) and on real errors; an empty socket has left the loop above.
    c.dead = true;  // the console went away
  }
  c.decoder.Poll(nowNs);
}

void ConsoleServer::HandleLine(Client& c, const std::string& line, int64_t nowNs) {
  console::ConsoleMessage message;
  console::DecodeError error;
  if (!console::Decode(line, message, error)) {
    Send(c, console::Encode(console::ErrorFor(error)));
    // Ending rather than dead: the client is read no more, but Reap keeps it until the error line
    // has gone out.
    if (error.kind == console::DecodeError::Kind::NotJson) c.ending = true;  // the stream is lost
    return;
  }
  // Overload resolution picks the Handle for the message's type, so a type added to ConsoleMessage
  // needs an overload here to compile.
  std::visit([&](auto& m) { Handle(c, m, nowNs); }, message);
}

void ConsoleServer::Handle(Client& c, const console::Hello& hello, int64_t) {
  // The peer is only told; the connection goes on.
  if (hello.version != console::kProtocolVersion)
    Send(c, ErrorLine("this door speaks console protocol version " + std::to_string(console::kProtocolVersion) +
                      ", not " + std::to_string(hello.version)));
}

// May come again on the same connection: the settings are replaced, and the new decoder drops
// bytes and keys the old one still held.
void ConsoleServer::Handle(Client& c, const console::Attach& attach, int64_t) {
  c.attached = true;
  c.readOnly = attach.readOnly;
  c.sound = attach.sound;
  c.needFull = true;
  c.decoder = KeyDecoder(KeyFlavourForTerm(attach.term));
  // Half of INT64_MIN, since subtracting INT64_MIN itself from the present time would overflow.
  lastFrameNs_ = INT64_MIN / 2;  // the whole screen goes out at once
}

void ConsoleServer::Handle(Client& c, const console::Detach&, int64_t) {
  // The listening flag is left as it is, so a console that also sent Listen still gets bells.
  c.attached = false;
  c.sound = false;
}

void ConsoleServer::Handle(Client& c, const console::StatusRequest&, int64_t) { SendStatus(&c); }

void ConsoleServer::Handle(Client& c, const console::Keys& keys, int64_t nowNs) {
  if (!c.attached || c.readOnly) return;  // a watcher's keys do nothing
  // Counts each byte as a key, so a three-byte arrow sequence weighs 3. A message is taken or
  // refused whole, which never leaves half a sequence in the decoder.
  if (c.decoder.keyCount() + keys.data.size() > kMaxQueuedKeys) {
    Send(c, ErrorLine("keys refused: " + std::to_string(c.decoder.keyCount()) + " keys wait already (at most " +
                      std::to_string(kMaxQueuedKeys) + ")"));
    return;
  }
  for (unsigned char b : keys.data) c.decoder.Feed(b, nowNs);
}

void ConsoleServer::Handle(Client& c, const console::Key& key, int64_t) {
  if (!c.attached || c.readOnly) return;
  if (pc_.keyboard().room() == 0) {
    Send(c, ErrorLine("key refused: the keyboard buffer is full"));
    return;
  }
  // Goes straight to the keyboard, past the decoder. Key's Fields limits word to 1..0xFFFF, so the
  // cast loses nothing: Enter is 0x1C0D, scan code 0x1C and ASCII 0x0D.
  pc_.PushKey(static_cast<uint16_t>(key.word));
}

void ConsoleServer::Handle(Client& c, const console::Answer&, int64_t) {
  // Any permitted console may answer, attached or not, read-only or not:
  // answering is what a console is for. Only a page that is up.
  if (!pageAnswer_ || !pageAnswer_->Answer()) Send(c, ErrorLine("no page to answer"));
}

void ConsoleServer::Handle(Client& c, const console::Listen& listen, int64_t) { c.listening = listen.sound; }

bool ConsoleServer::DeliverKeys() {
  bool any = false;
  // |= does not short-circuit, so every client's decoder gets its turn; those connected longest
  // come first when room is short.
  for (auto& c : clients_) any |= host::DeliverKeys(c->decoder, pc_);
  return any;
}

// Without before, builds a full screen; with it, only the rows that differ. If row 3 alone
// changed, lines holds one entry. The cursor goes along in both cases.
std::string ConsoleServer::FrameMessage(const ScreenImage& image, const ScreenImage* before) const {
  console::Screen screen;
  screen.full = before == nullptr;
  screen.rows = image.rows;
  screen.cursor = {image.cursorRow, image.cursorCol, image.cursorVisible, image.cursorBlock};
  for (int row = 0; row < image.rows; ++row) {
    // A changed row count makes every row differ, which also keeps the comparison inside rows both
    // images have.
    bool same = before && before->rows == image.rows &&
                std::equal(image.cells.begin() + row * pc::kScreenCols, image.cells.begin() + (row + 1) * pc::kScreenCols,
                           before->cells.begin() + row * pc::kScreenCols);
    if (!same) screen.lines.push_back({row, console::EncodeRow(image, row)});
  }
  return console::Encode(screen);
}

// force skips the wait for the frame interval, not the test for a change: an unchanged screen is
// still not sent again.
void ConsoleServer::SendFrame(bool force) {
  bool anyAttached = false, anyFull = false;
  for (auto& c : clients_)
    if (c->attached && !c->dead) {
      anyAttached = true;
      // A client that is behind does not count, or its pending full screen would cause a capture
      // at each call while it could not be sent.
      if (c->needFull && c->out.size() - c->sent < kBehindBytes) anyFull = true;
    }
  if (!anyAttached) {
    // Nobody follows the changes any more, so sent_ is no longer a base for differences; the next
    // frame is a whole one.
    haveSent_ = false;
    return;
  }
  const int64_t now = pc_.clock().NowNs();
  const bool changed =
      !haveSent_ || pc_.screen().generation() != sentGeneration_ || CursorSignature(pc_) != sentCursor_;
  if (!changed && !anyFull) return;
  if (!force && !anyFull && now - lastFrameNs_ < kFrameIntervalNs) return;
  lastFrameNs_ = now;
  ScreenImage image;
  CaptureScreen(pc_, image);
  // Each is built at most once, when first needed, and shared by the clients; empty means not
  // built yet.
  std::string diff, whole;
  for (auto& c : clients_) {
    if (!c->attached || c->dead) continue;
    if (c->out.size() - c->sent >= kBehindBytes) {
      c->needFull = true;  // behind: it gets the whole screen once it has caught up
      continue;
    }
    // A difference is right only for a console that got the frame in sent_; any other needs the
    // whole screen.
    if (c->needFull || !haveSent_) {
      if (whole.empty()) whole = FrameMessage(image, nullptr);
      Send(*c, whole);
      c->needFull = false;
    } else {
      if (diff.empty()) diff = FrameMessage(image, &sent_);
      Send(*c, diff);
    }
  }
  // Replaced only after the loop, since the differences are taken against the previous frame.
  // Clients passed over have needFull set and do not depend on it.
  sent_ = image;
  haveSent_ = true;
  sentGeneration_ = pc_.screen().generation();
  sentCursor_ = CursorSignature(pc_);
}

void ConsoleServer::FlushClients() {
  for (auto& c : clients_) {
    while (!c->dead && c->sent < c->out.size()) {
      ssize_t w = ::send(c->fd, c->out.data() + c->sent, c->out.size() - c->sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0) {
        c->sent += static_cast<std::size_t>(w);
      } else if (w < 0 && errno == EINTR) {
        continue;
      } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The socket is full; the rest stays queued, and Sync asks for POLLOUT to go on.
        break;
      } else {
        c->dead = true;
      }
    }
    if (c->sent == c->out.size()) {
      c->out.clear();
      c->sent = 0;
    } else if (c->sent > kBehindBytes) {
      // The sent part is cut off only once it is large, as erasing moves all the remaining bytes.
      c->out.erase(0, c->sent);
      c->sent = 0;
    }
  }
}

void ConsoleServer::Reap() {
  clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                [this](const std::unique_ptr<Client>& c) {
                                  if (!c->dead && !(c->ending && c->sent == c->out.size())) return false;
                                  // Unwatched before the close, because the next accept may get
                                  // the same descriptor number.
                                  pc_.loop().Unwatch(c->watch);
                                  ::close(c->fd);
                                  return true;
                                }),
                 clients_.end());
}

void ConsoleServer::OnClientReady(Client* client, short revents) {
  const int64_t now = pc_.clock().NowNs();
  // A hang-up is read too, so lines sent just before it are still handled. POLLOUT alone needs no
  // reading: Step flushes.
  if (!client->dead && (revents & (POLLIN | POLLHUP | POLLERR))) ReadClient(*client, now);
  Step(now, true);  // may close the client: nothing of it is touched after
}

// Frames and statuses are queued before the flush, so they leave in the same step, and Reap comes
// last because flushing may find more dead clients.
void ConsoleServer::Step(int64_t nowNs, bool deliver) {
  if (closed_) return;
  if (!clients_.empty()) {
    // A lone Esc becomes a key once its sequence's time is up, read or not.
    for (auto& c : clients_) c->decoder.Poll(nowNs);
    if (deliver) DeliverKeys();
    if (nowNs - lastStatusNs_ >= kStatusIntervalNs) {
      lastStatusNs_ = nowNs;
      SendStatus(nullptr);
    }
    SendFrame(false);
    FlushClients();
    Reap();
  }
  Sync();
}

void ConsoleServer::BeforeSleep() {
  if (closed_ || clients_.empty()) return;
  // The program is about to wait, so its screen goes out now without the frame interval.
  SendFrame(true);
  FlushClients();
  Reap();
  // Keys that wait for room are not put in now: the due timer, at once,
  // ends the sleep, so that the program sees them before it sleeps.
  Sync();
}

// Sets the watches and timers afresh from the present state; to be called after anything that
// changes queues, keys or clients.
void ConsoleServer::Sync() {
  if (closed_) return;
  pc::HostLoop& loop = pc_.loop();
  const int64_t now = pc_.clock().NowNs();
  int64_t due = pc::HostLoop::kNever;
  bool attached = false;
  for (auto& c : clients_) {
    // POLLOUT is asked for only while bytes wait: a socket is writable nearly always and would
    // keep waking the loop.
    const bool queued = c->sent < c->out.size();
    // A console that is being closed is not read any more.
    loop.SetEvents(c->watch, static_cast<short>((c->ending ? 0 : POLLIN) | (queued ? POLLOUT : 0)));
    due = std::min(due, KeysDueNs(c->decoder, pc_.keyboard().room(), now));
    attached |= c->attached && !c->dead;
  }
  if (!clients_.empty()) due = std::min(due, lastStatusNs_ + kStatusIntervalNs);
  loop.SetTimer(dueTimer_, due);
  // The pass timer may already be due sooner (SendSoon).
  const int64_t frame = attached ? lastFrameNs_ + kFrameIntervalNs : pc::HostLoop::kNever;
  // A deadline already reached is left alone; setting it to the next frame's time would put off
  // what SendSoon asked for.
  if (loop.TimerDeadline(passTimer_) > now) loop.SetTimer(passTimer_, frame);
}

// Makes the pass timer due now instead of sending here, so several sounds or bells queued close
// together can leave in one Step.
void ConsoleServer::SendSoon() {
  if (!closed_) pc_.loop().SetTimer(passTimer_, pc_.clock().NowNs());
}

bool ConsoleServer::WantsSound() const {
  return std::any_of(clients_.begin(), clients_.end(), [](auto& c) { return c->Hears(); });
}

void ConsoleServer::AddSamples(const int16_t* samples, std::size_t n, int rate) {
  // Without a hearer the samples are not even encoded.
  if (closed_ || !WantsSound()) return;
  console::Sound sound;
  sound.rate = rate;
  sound.samples = console::SampleBytes(samples, n);
  const std::string msg = console::Encode(sound);
  for (auto& c : clients_)
    if (c->Hears() && c->out.size() - c->sent < kBehindBytes) Send(*c, msg);
  SendSoon();
}

// Unlike sound, a bell is queued for a console that is behind too; only Send's own limit applies.
void ConsoleServer::Bell() {
  if (closed_) return;
  const std::string msg = console::Encode(console::Bell{});
  for (auto& c : clients_)
    if (c->attached || c->listening) Send(*c, msg);
  SendSoon();
}

void ConsoleServer::OnRunEvent(const pc::RunEvent& event) {
  using K = pc::RunEvent::Kind;
  // Set before anything is sent, so the status that follows the event shows the new activity. This
  // state is kept even after Close.
  activity_ = console::ActivityAfter(event.kind);
  if (event.kind == K::PageStarted) {
    reason_ = event.reason;
    // Widened before multiplying: 30 seconds are 30,000,000,000 ns, more than 32 bits hold.
    pageEndsNs_ = pc_.clock().NowNs() + int64_t{event.pageSeconds} * 1'000'000'000;
  }
  if (closed_) return;
  SendAll(console::Encode(console::EventFor(event, node_)));
  SendStatus(nullptr);
  FlushClients();
  Sync();
}

// Only the first call has an effect. closed_ stays false until the last messages are out, because
// OnRunEvent sends nothing once it is set.
void ConsoleServer::Close(int exitCode) {
  if (closed_) return;
  OnRunEvent(pc::RunEvent{pc::RunEvent::Kind::RunEnded, statusSource_ ? statusSource_().caller : "", "", 0, exitCode});
  SendFrame(true);
  // A little time for the last words; a console that does not take them
  // is not waited for.
  const int64_t deadline = pc_.clock().NowNs() + static_cast<int64_t>(kFinalFlushMs) * 1'000'000;
  for (;;) {
    FlushClients();
    bool pending = std::any_of(clients_.begin(), clients_.end(), [](auto& c) { return !c->dead && c->sent < c->out.size(); });
    // Ends when all is sent or the time is up; the poll below waits at most 20 ms, so the deadline
    // is checked often.
    if (!pending || pc_.clock().NowNs() >= deadline) break;
    std::vector<pollfd> fds;
    for (auto& c : clients_)
      if (!c->dead && c->sent < c->out.size()) fds.push_back(pollfd{c->fd, POLLOUT, 0});
    ::poll(fds.data(), fds.size(), 20);
  }
  // From here calls such as Step, Bell and AddSamples return at once, and the loop's handles are
  // given back so that no callback reaches a closed server.
  closed_ = true;
  pc_.loop().Unwatch(listenWatch_);
  pc_.loop().CancelTimer(dueTimer_);
  pc_.loop().CancelTimer(passTimer_);
  pc_.loop().RemoveBeforeSleep(beforeSleep_);
  for (auto& c : clients_) {
    pc_.loop().Unwatch(c->watch);
    ::close(c->fd);
  }
  clients_.clear();
  ::close(listenFd_);
  listenFd_ = -1;
  ::unlink(path_.c_str());
}

}  // namespace zk::host
