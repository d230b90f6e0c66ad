/*
 * Runs the sysop's terminal beside the PC: raw input becomes keys, the screen is drawn, and the
 * terminal is put back at the end. OpenSysopTerminal chooses the descriptor, and the constructor
 * prepares the terminal and registers the loop's watches and timers. Their callbacks mostly lead
 * to Step, which handles signals, keys and drawing and ends in Sync to arm the next wake-up.
 * Restore is the orderly end and RestoreNow the abrupt one; restoredNow_, leaveSent_ and
 * outputPending_ tell them what has been done, and Gone stops later callbacks.
 */
#include "host/console/sysop_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/cp437/cp437.h"
#include "host/proc/message_log.h"
#include "host/proc/write_all.h"

namespace zk::host {

namespace {

constexpr const char* kEnterSequence = kScreenEnterSequence;
constexpr const char* kLeaveSequence = kScreenLeaveSequence;
// Cancels an escape sequence that output cut short may have left open.
constexpr char kCancel = 0x18;
constexpr char kBel = 0x07;
constexpr const char* kTerminalLost = "the sysop's terminal is gone; the door goes on without it";

constexpr std::size_t kReadChunk = 256;
constexpr std::size_t kMaxReadAtOnce = 4096;

// On failure rows and cols keep the caller's values, which Resize relies on for its defaults. A
// size of zero counts as a failure.
bool TerminalSize(int fd, int& rows, int& cols) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  rows = ws.ws_row;
  cols = ws.ws_col;
  return true;
}

void RestoreHook(void* ctx) { static_cast<SysopTerminal*>(ctx)->Restore(); }
void RestoreNowHook(void* ctx) { static_cast<SysopTerminal*>(ctx)->RestoreNow(); }

}  // namespace

SysopTerminal::SysopTerminal(pc::Pc& pc, int fd, std::string term, Signals* signals)
    : pc_(pc),
      loop_(pc.loop()),
      fd_(fd),
      signals_(signals),
      decoder_(KeyFlavourForTerm(term)),
      out_(fd),
      renderer_(pc, out_) {
  // A negative descriptor means no terminal: nothing is registered, and the other methods return
  // early or find nothing to do.
  if (fd_ < 0) return;
  if (tcgetattr(fd_, &saved_) == 0) haveSaved_ = true;
  EnterRawMode();
  if (signals_) {
    // Only what comes from now on concerns this terminal.
    signals_->TakeResized();
    signals_->TakeContinued();
    // Registered once saved_ has been read and before the enter sequence is queued, so an early
    // emergency can already put the terminal back.
    signals_->set_emergency_restore(&RestoreNowHook, this);
  }
  HoldStderr();
  out_.Append(kEnterSequence);
  int rows = 0, cols = 0;
  // The PC's row count is set before the first frame, so that frame is drawn at the final height.
  if (TerminalSize(fd_, rows, cols)) pc_.SetScreenRows(TextModeRows(rows));
  Resize();
  renderer_.Update(pc_.clock().NowNs(), true);
  watch_ = loop_.Watch(fd_, 0, [this](short revents) { OnReady(revents); });
  if (stderrPipe_ >= 0) stderrWatch_ = loop_.Watch(stderrPipe_, POLLIN, [this](short) { DrainStderr(); });
  auto step = [this] {
    if (!Gone()) Step(pc_.clock().NowNs(), true);
  };
  keyTimer_ = loop_.Timer(pc::HostLoop::kNever, step);
  frameTimer_ = loop_.PassTimer(pc::HostLoop::kNever, step);
  heldFrameTimer_ = loop_.Timer(pc::HostLoop::kNever, step);
  beforeSleep_ = loop_.OnBeforeSleep([this] { BeforeSleep(); });
  // Sync sets timers and watch events, so it has to come after they are all created; the watch
  // began with no events.
  Sync();
  pc_.set_host_restore(&RestoreHook, this);
}

void SysopTerminal::Sync() {
  if (watch_ < 0) return;
  // A plain flag for RestoreNow, which can then learn that output was cut short without looking
  // into the writer.
  outputPending_ = out_.pending() ? 1 : 0;
  // Input is asked for only when there is room for keys; otherwise unread bytes would keep waking
  // the loop.
  loop_.SetEvents(watch_, static_cast<short>((InputWanted() > 0 ? POLLIN : 0) | (out_.pending() ? POLLOUT : 0)));
  loop_.SetTimer(keyTimer_, KeysDueNs(decoder_, pc_.keyboard().room(), pc_.clock().NowNs()));
  // While a frame is queued the watch's POLLOUT goes on with it.
  loop_.SetTimer(frameTimer_, out_.pending() ? pc::HostLoop::kNever : renderer_.FrameDueNs());
}

bool SysopTerminal::Gone() {
  if (!restoredNow_) return false;
  // RestoreNow leaves the loop alone, so the first callback after it removes the watches and
  // timers here.
  StopWatching();
  return true;
}

void SysopTerminal::StopWatching() {
  if (watch_ < 0) return;
  loop_.Unwatch(watch_);
  loop_.Unwatch(stderrWatch_);
  loop_.CancelTimer(keyTimer_);
  loop_.CancelTimer(frameTimer_);
  loop_.CancelTimer(heldFrameTimer_);
  loop_.RemoveBeforeSleep(beforeSleep_);
  // The -1 in watch_ makes a second call, and a later Sync, do nothing.
  watch_ = stderrWatch_ = keyTimer_ = frameTimer_ = heldFrameTimer_ = beforeSleep_ = -1;
}

SysopTerminal::~SysopTerminal() {
  Restore();
  if (fd_ < 0) return;
  // Both hooks hold this object's address and have to go before it does, after Restore has done
  // its work.
  pc_.set_host_restore(nullptr, nullptr);
  if (signals_) signals_->drop_emergency_restore(this);
  ::close(fd_);
}

bool SysopTerminal::EnterRawMode() {
  if (!haveSaved_) return false;
  // Starts from the saved settings rather than the current ones, so calling it again after a stop
  // gives the same mode.
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // Without ISIG, Ctrl-C arrives as a byte for the program instead of raising a signal.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(fd_, TCSANOW, &raw) == 0;
}

void SysopTerminal::HoldStderr() {
  struct stat ours {}, err {};
  // Standard error is held only when it is the same terminal device; sent to a file, it cannot
  // write over the screen and is left alone.
  if (!isatty(STDERR_FILENO) || fstat(fd_, &ours) != 0 || fstat(STDERR_FILENO, &err) != 0 ||
      ours.st_rdev != err.st_rdev)
    return;
  int p[2];
  // Non-blocking at both ends: a flood of messages is cut, never waited on.
  if (pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) return;
  // Text still in the stdio buffer goes to the terminal now instead of into the pipe.
  std::fflush(stderr);
  stderrSaved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (stderrSaved_ < 0 || dup2(p[1], STDERR_FILENO) < 0) {
    // If the copy was made but dup2 failed, standard error is still the old one, so closing the
    // copy and the pipe undoes everything.
    if (stderrSaved_ >= 0) ::close(stderrSaved_);
    stderrSaved_ = -1;
    ::close(p[0]);
    ::close(p[1]);
    return;
  }
  ::close(p[1]);
  stderrPipe_ = p[0];
}

void SysopTerminal::DrainStderr() {
  if (stderrPipe_ < 0) return;
  char buf[1024];
  // Raised while the string changes, so that a RestoreNow arriving in between does not read it
  // half altered.
  stderrBusy_ = 1;
  for (;;) {
    ssize_t n = ::read(stderrPipe_, buf, sizeof buf);
    if (n > 0) {
      stderrHeld_.append(buf, static_cast<std::size_t>(n));
      // Past the limit the oldest bytes go and the newest stay.
      if (stderrHeld_.size() > kMaxHeldStderr)
        stderrHeld_.erase(0, stderrHeld_.size() - kMaxHeldStderr);
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  stderrBusy_ = 0;
}

void SysopTerminal::Resize() {
  if (fd_ < 0) return;
  // If the size cannot be read, the largest screen is assumed, so nothing is cropped.
  int rows = pc::kMaxScreenRows, cols = pc::kScreenCols;
  TerminalSize(fd_, rows, cols);
  renderer_.SetTerminalSize(rows, cols);
}

int TextModeRows(int terminalRows) {
  if (terminalRows < kMinTextModeRows) return pc::kStandardScreenRows;
  return std::min(terminalRows, pc::kMaxScreenRows);
}

void SysopTerminal::CheckSignals() {
  if (!signals_) return;
  if (signals_->TakeContinued()) {
    // Back from a stop: the shell may have reset the terminal meanwhile.
    EnterRawMode();
    out_.Append(kEnterSequence);
    renderer_.Invalidate();
  }
  if (signals_->TakeResized()) Resize();
}

std::size_t SysopTerminal::InputWanted() const {
  // An open sequence is read byte by byte, even with no room, so that it can finish without
  // pulling in the keys behind it. Otherwise, room 16 with 4 keys held asks for 12 bytes.
  if (decoder_.InSequence()) return 1;
  const std::size_t room = pc_.keyboard().room();
  const std::size_t held = decoder_.keyCount();
  return room > held ? std::min(room - held, kReadChunk) : 0;
}

void SysopTerminal::ReadInput(int64_t nowNs) {
  char buf[kReadChunk];
  // The wanted count is worked out afresh each round because Feed changes it. The cap is tested
  // before reading, so a pass can exceed it by less than one chunk.
  for (std::size_t total = 0, want; (want = InputWanted()) > 0 && total < kMaxReadAtOnce;) {
    ssize_t n = ::read(fd_, buf, want);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) decoder_.Feed(static_cast<uint8_t>(buf[i]), nowNs);
      total += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Drop();  // end of file or an error: the terminal is gone
    return;
  }
  decoder_.Poll(nowNs);
}

void SysopTerminal::Drop() {
  // Standard error is put back before the report, which would otherwise end up in the pipe.
  RestoreNow();
  StopWatching();
  pc_.Report(std::string(kMessagePrefix) + kTerminalLost);
}

void SysopTerminal::OnReady(short revents) {
  if (Gone()) return;
  const int64_t now = pc_.clock().NowNs();
  if (revents & (POLLIN | POLLHUP | POLLERR)) ReadInput(now);
  // ReadInput may have found the terminal gone and dropped it, so this has to be asked again.
  if (Gone()) return;
  Step(now, true);
}

void SysopTerminal::Step(int64_t nowNs, bool deliver) {
  // Signals come first so that a new size is already used by this pass's frame.
  CheckSignals();
  decoder_.Poll(nowNs);
  if (deliver) DeliverKeys(decoder_, pc_);
  renderer_.Update(nowNs, false);
  // A failed write shows up here, after Update; Drop has then removed the watches, so Sync is
  // skipped.
  if (out_.failed()) {
    Drop();
    return;
  }
  Sync();
}

void SysopTerminal::BeforeSleep() {
  if (Gone()) return;
  // At most one frame per frame interval, also when the PC sleeps between
  // a caller's keys: a frame drawn within it leaves the changes to the
  // frame that the held-frame timer wakes the PC for. Keys that wait for
  // room are not put in now: their timer, due at once, ends the sleep, so
  // that the program sees them before it sleeps.
  const int64_t now = pc_.clock().NowNs();
  Step(now, false);
  // Step may have dropped the terminal, and the timer with it.
  if (watch_ >= 0) loop_.SetTimer(heldFrameTimer_, renderer_.NextDueNs());
}

void SysopTerminal::RingBell() {
  if (fd_ < 0 || restoredNow_) return;
  const int64_t now = pc_.clock().NowNs();
  // A bell within the interval is lost, not put off.
  if (now - lastBellNs_ < kBellIntervalNs) return;
  lastBellNs_ = now;
  // BEL moves no cursor and changes no colours, so the painter's record of the terminal stays
  // true.
  out_.Append(std::string_view(&kBel, 1));
  out_.Flush();
  Sync();
}

void SysopTerminal::SetTitle(std::string_view text) {
  if (fd_ < 0 || restoredNow_) return;
  // The old title is saved before the first change only; saving again would keep our own title
  // instead.
  if (!titled_) out_.Append(kTitleSaveSequence);
  titled_ = true;
  out_.Append(TitleSequence(text));
  out_.Flush();
  Sync();
}

void SysopTerminal::Restore() {
  if (fd_ < 0) return;
  if (!restoredNow_) {
    if (titled_) out_.Append(kTitleRestoreSequence);
    // The screen as the program left it, then the terminal as it was.
    renderer_.Update(pc_.clock().NowNs(), true);
    out_.FlushWithin(kRestoreFlushMs);
    if (out_.pending()) out_.Append(std::string_view(&kCancel, 1));
    out_.Append(kLeaveSequence);
    out_.FlushWithin(kRestoreFlushMs);
    // Leaves RestoreNow to cancel the unfinished output and write the leave sequence itself.
    if (out_.pending()) outputPending_ = 1;
    else leaveSent_ = 1;
    // Why the run ended stays on the normal screen, also when standard
    // error goes elsewhere (it is written there as well).
    if (leaveSent_ && stderrPipe_ < 0) {
      std::string lines;
      // The terminal is still raw here, without output processing, so the line needs its own
      // carriage return.
      for (const std::string& report : pc_.reports()) lines += Cp437ToUtf8(report) + "\r\n";
      out_.Append(lines);
      out_.FlushWithin(kRestoreFlushMs);
    }
    // Empties the pipe into stderrHeld_ first, so RestoreNow writes the messages out in the order
    // they came.
    DrainStderr();
    RestoreNow();
  }
  StopWatching();
}

void SysopTerminal::RestoreNow() {
  if (fd_ < 0 || restoredNow_) return;
  // Set before the work begins, so that a second call arriving midway returns at once.
  restoredNow_ = 1;
  if (!leaveSent_) {
    if (outputPending_) WriteAll(fd_, &kCancel, 1);
    // The size less one leaves out the terminating zero byte.
    WriteAll(fd_, kLeaveSequence, sizeof kScreenLeaveSequence - 1);
  }
  if (haveSaved_) tcsetattr(fd_, TCSANOW, &saved_);
  if (stderrSaved_ >= 0) {
    // Standard error back, and what it was sent meanwhile.
    dup2(stderrSaved_, STDERR_FILENO);
    ::close(stderrSaved_);
    stderrSaved_ = -1;
    // Text held in a string that is being changed is skipped; what is still in the pipe is written
    // below regardless.
    if (!stderrBusy_) WriteAll(STDERR_FILENO, stderrHeld_.data(), stderrHeld_.size());
    char buf[512];
    ssize_t n;
    while ((n = ::read(stderrPipe_, buf, sizeof buf)) > 0) WriteAll(STDERR_FILENO, buf, static_cast<std::size_t>(n));
    ::close(stderrPipe_);
    stderrPipe_ = -1;
  }
}

namespace {

int OpenTerminal(const std::string& path, std::string& error) {
  // O_NONBLOCK lets FdWriter keep what a slow terminal refuses, and O_NOCTTY stops the open from
  // making it our controlling terminal.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::string(kConsoleVariable) + ": cannot open " + path + ": " + std::strerror(errno);
    return -1;
  }
  if (!isatty(fd)) {
    ::close(fd);
    error = std::string(kConsoleVariable) + ": " + path + " is not a terminal";
    return -1;
  }
  return fd;
}

}  // namespace

// Null means an error, with its text in error. Running without a terminal is no error: "none", or
// standard output that is not a terminal, gives an object with descriptor -1.
std::unique_ptr<SysopTerminal> OpenSysopTerminal(pc::Pc& pc, std::string& error, Signals* signals) {
  const std::string setting = pc.GetEnv(kConsoleVariable);
  const std::string term = pc.GetEnv("TERM");
  constexpr std::string_view kTtyPrefix = "tty:";
  int fd = -1;
  if (setting == "none") {
    // headless
  } else if (setting.rfind(kTtyPrefix, 0) == 0) {
    std::string path = setting.substr(kTtyPrefix.size());
    if (path.empty()) {
      error = std::string(kConsoleVariable) + "=tty: needs a terminal's path, e.g. tty:/dev/tty";
      return nullptr;
    }
    fd = OpenTerminal(path, error);
    if (fd < 0) return nullptr;
  } else if (!setting.empty()) {
    error = std::string(kConsoleVariable) + " must be \"none\" or \"tty:PATH\", not \"" + setting + "\"";
    return nullptr;
  } else if (isatty(STDOUT_FILENO)) {
    // A descriptor of our own, so that non-blocking mode does not reach the
    // shell's standard streams.
    const char* name = ttyname(STDOUT_FILENO);
    fd = OpenTerminal(name ? name : "/dev/tty", error);
    if (fd < 0) return nullptr;
  }
  // The object owns the descriptor from here on and closes it in its destructor.
  return std::make_unique<SysopTerminal>(pc, fd, term, signals);
}

}  // namespace zk::host
