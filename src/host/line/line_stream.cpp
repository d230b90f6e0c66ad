#include "host/line/line_stream.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zk::host {

namespace {

int SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

// Drops the consumed front of a buffer once it is the larger part.
void Compact(std::string& buf, std::size_t& pos) {
  if (pos == 0) return;
  if (pos >= buf.size()) {
    buf.clear();
    pos = 0;
  } else if (pos >= buf.size() / 2) {
    buf.erase(0, pos);
    pos = 0;
  }
}

}  // namespace

StreamLine::StreamLine(pc::Clock& clock, int inFd, int outFd, FdKind kind)
    : clock_(clock), inFd_(inFd), outFd_(outFd), kind_(kind), manualClock_(clock.IsManual()) {
  if (kind_ == FdKind::Other) {
    inFlags_ = SetNonBlocking(inFd_);
    if (outFd_ != inFd_) outFlags_ = SetNonBlocking(outFd_);
  }
}

StreamLine::~StreamLine() {
  FinishOutput();
  if (inFlags_ >= 0) fcntl(inFd_, F_SETFL, inFlags_);
  if (outFlags_ >= 0) fcntl(outFd_, F_SETFL, outFlags_);
  // The standard descriptors stay open: the rest of the program may still
  // report on them.
  if (inFd_ > STDERR_FILENO) close(inFd_);
  if (outFd_ != inFd_ && outFd_ > STDERR_FILENO) close(outFd_);
}

void StreamLine::FinishOutput() {
  Flush();
  int64_t deadline = clock_.NowNs() + int64_t{kCloseGraceMs} * 1'000'000;
  while (writable_ && outPos_ < out_.size()) {
    int64_t left = (deadline - clock_.NowNs()) / 1'000'000;
    if (left <= 0 || clock_.IsManual()) break;
    pollfd p{outFd_, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    WriteOutput();
  }
}

void StreamLine::AddFilter(std::unique_ptr<LineFilter> filter) { filters_.push_back(std::move(filter)); }

void StreamLine::Start() {
  for (auto& f : filters_) {
    reply_.clear();
    f->Start(reply_);
    out_ += reply_;
  }
  WriteOutput();
}

void StreamLine::Consume() {
  if (++inPos_ >= in_.size()) {
    in_.clear();
    inPos_ = 0;
  }
}

void StreamLine::Transmit(uint8_t byte) {
  if (!carrier_) return;  // nobody there: the bytes go nowhere, as on a dead line
  // What a pass of the program sends gathers here and leaves in one write
  // when the PC next sleeps (a key's echo is one segment), or after the
  // flush delay while the program keeps busy.
  if (staged_.empty()) stagedSinceNs_ = clock_.NowNs();
  staged_.push_back(static_cast<char>(byte));
  if (staged_.size() >= kWriteBlock) Flush();
  if (!outputHeld_ && PendingOutput() > kOutputHigh) {
    outputHeld_ = true;
    NotifyModemInputs();
  }
}

void StreamLine::SetModemControl(bool /*dtr*/, bool rts) { rts_ = rts; }

bool StreamLine::UpdateOutputHeld() {
  const std::size_t pending = PendingOutput();
  const bool held = outputHeld_ ? pending >= kOutputLow : pending > kOutputHigh;
  if (held == outputHeld_) return false;
  outputHeld_ = held;
  NotifyModemInputs();
  return true;
}

void StreamLine::Flush() {
  if (!writable_) return;
  FilterOutgoing();
  WriteOutput();
}

void StreamLine::HangUp() { LoseCarrier(); }

void StreamLine::LoseCarrier() {
  if (!carrier_) return;
  carrier_ = false;
  carrierNews_ = true;
  NotifyModemInputs();
}

void StreamLine::StopWriting() {
  writable_ = false;
  staged_.clear();
  out_.clear();
  outPos_ = 0;
  writeBlocked_ = false;
  LoseCarrier();
}

bool StreamLine::TakeCarrierNews() {
  bool news = carrierNews_;
  carrierNews_ = false;
  return news;
}

void StreamLine::FilterOutgoing() {
  if (staged_.empty()) return;
  Compact(out_, outPos_);
  if (filters_.empty()) {
    out_ += staged_;
  } else {
    std::string* cur = &staged_;
    for (auto& f : filters_) {
      tmp_.clear();
      f->Outgoing(*cur, tmp_);
      raw_.swap(tmp_);
      cur = &raw_;
    }
    out_ += *cur;
  }
  staged_.clear();
}

bool StreamLine::WriteOutput() {
  bool moved = false;
  while (writable_ && outPos_ < out_.size()) {
    const char* p = out_.data() + outPos_;
    std::size_t len = out_.size() - outPos_;
    ssize_t n = kind_ == FdKind::Socket ? send(outFd_, p, len, MSG_DONTWAIT | MSG_NOSIGNAL) : write(outFd_, p, len);
    if (n > 0) {
      outPos_ += static_cast<std::size_t>(n);
      moved = true;
      writeBlocked_ = false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      writeBlocked_ = true;
      break;
    }
    StopWriting();  // EPIPE, ECONNRESET, EIO: the far end is gone
  }
  if (outPos_ >= out_.size()) {
    out_.clear();
    outPos_ = 0;
    writeBlocked_ = false;
  } else if (out_.size() - outPos_ > kOutputLimit) {
    StopWriting();
  }
  // A change of CTS counts as movement, so that the UART looks at it now.
  return UpdateOutputHeld() || moved;
}

bool StreamLine::ReadInput() {
  bool moved = false;
  while (carrier_ && Buffered() < kInputHigh) {
    Compact(in_, inPos_);
    std::string& target = filters_.empty() ? in_ : raw_;
    if (!filters_.empty()) raw_.clear();
    // Into a buffer kept for the purpose, so that a read of one key does
    // not clear a whole block first.
    if (!readBuf_) readBuf_.reset(new char[kReadBlock]);  // not cleared: untouched pages cost nothing
    ssize_t n = kind_ == FdKind::Socket ? recv(inFd_, readBuf_.get(), kReadBlock, MSG_DONTWAIT)
                                        : read(inFd_, readBuf_.get(), kReadBlock);
    int err = errno;
    if (n > 0) target.append(readBuf_.get(), static_cast<std::size_t>(n));
    if (n < 0 && err == EINTR) continue;
    if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) break;
    if (n <= 0) {  // end of file, reset, hang-up
      LoseCarrier();
      break;
    }
    moved = true;
    if (!filters_.empty()) {
      reply_.clear();
      std::string* cur = &raw_;
      for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) {
        tmp_.clear();
        (*it)->Incoming(*cur, tmp_, reply_);
        cur->swap(tmp_);
      }
      in_ += *cur;
      if (!reply_.empty()) {
        Compact(out_, outPos_);
        out_ += reply_;
        WriteOutput();
      }
    }
    // After a poll that saw data and no end, a short read took all there
    // was: another would only say so, a system call more on every key
    // (what comes meanwhile wakes the next poll).
    if (inputPolled_ && !inputMayEnd_ && static_cast<std::size_t>(n) < kReadBlock) break;
  }
  inputPolled_ = false;
  return moved;
}

bool StreamLine::Pump() {
  bool moved = TakeCarrierNews();
  // After the carrier has gone, what was already accepted still leaves if
  // the connection takes it (a caller who only stopped sending).
  if (!carrier_ && !HasOutput()) return moved;
  if (!polled_ && !manualClock_ && ++pumpsSinceClock_ < kPumpsPerClockCheck) return moved;
  pumpsSinceClock_ = 0;
  int64_t now = clock_.NowNs();
  if (!polled_ && now < nextIoNs_) return moved;
  // A sleep whose poll looked at the input and found nothing there leaves
  // nothing to read (no system call to hear so).
  const bool nothingToRead = polled_ && pollReported_ && !inputPolled_;
  polled_ = false;
  pollReported_ = false;
  nextIoNs_ = now + kIoIntervalNs;
  if (carrier_ && !nothingToRead) moved |= ReadInput();
  FilterOutgoing();
  moved |= WriteOutput();
  if (carrier_) moved |= ServiceExtra(now);
  return moved | TakeCarrierNews();
}

void StreamLine::CollectPollFds(std::vector<pollfd>& fds) {
  // The PC is about to sleep: nothing more joins what is gathered, so it
  // leaves now instead of after the flush delay (a caller's echo).
  if (!writeBlocked_) Flush();
  polled_ = true;
  pollReported_ = false;
  short inEvents = carrier_ && Buffered() < kInputHigh ? (kind_ == FdKind::Socket ? POLLIN | POLLRDHUP : POLLIN) : 0;
  short outEvents = writable_ && writeBlocked_ ? POLLOUT : 0;
  if (inFd_ == outFd_) {
    if (inEvents | outEvents) fds.push_back({inFd_, static_cast<short>(inEvents | outEvents), 0});
    return;
  }
  if (inEvents) fds.push_back({inFd_, inEvents, 0});
  if (outEvents) fds.push_back({outFd_, outEvents, 0});
}

void StreamLine::Polled(const pollfd* fds, std::size_t count) {
  inputPolled_ = false;
  bool lookedAtInput = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (fds[i].fd != inFd_ || !(fds[i].events & POLLIN)) continue;
    lookedAtInput = true;
    inputPolled_ = (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLRDHUP)) != 0;
    // Only a socket tells a close apart from data; any other kind may end.
    inputMayEnd_ = kind_ != FdKind::Socket || (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }
  pollReported_ = lookedAtInput;
}

int64_t StreamLine::NextDueNs() const {
  if (carrierNews_) return 0;  // the PC wakes to notice
  bool outputWaiting = writable_ && (!staged_.empty() || (outPos_ < out_.size() && !writeBlocked_));
  if (!outputWaiting) return INT64_MAX;
  return std::max(nextIoNs_, stagedSinceNs_ + kFlushDelayNs);
}

}  // namespace zk::host
