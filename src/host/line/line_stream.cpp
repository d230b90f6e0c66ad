#include "host/line/line_stream.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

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

StreamLine::StreamLine(pc::HostLoop& loop, int inFd, int outFd, FdKind kind)
    : loop_(loop), clock_(loop.clock()), inFd_(inFd), outFd_(outFd), kind_(kind) {
  if (kind_ == FdKind::Other) {
    inFlags_ = SetNonBlocking(inFd_);
    if (outFd_ != inFd_) outFlags_ = SetNonBlocking(outFd_);
  }
  inWatch_ = loop_.Watch(inFd_, 0, [this](short revents) { InputReady(revents); });
  if (outFd_ != inFd_) outWatch_ = loop_.Watch(outFd_, 0, [this](short) { Flush(); });
  flushTimer_ = loop_.PassTimer(pc::HostLoop::kNever, [this] { Flush(); });
  // The PC is about to sleep: nothing more joins what is gathered, so it
  // leaves now instead of after the flush delay (a caller's echo).
  beforeSleep_ = loop_.OnBeforeSleep([this] {
    if (!writeBlocked_) Flush();
  });
  UpdateWatches();
}

StreamLine::~StreamLine() {
  loop_.Unwatch(inWatch_);
  loop_.Unwatch(outWatch_);
  inWatch_ = outWatch_ = -1;
  loop_.CancelTimer(flushTimer_);
  loop_.RemoveBeforeSleep(beforeSleep_);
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
    UpdateWatches();  // reading may have stopped at kInputHigh
  }
}

void StreamLine::UpdateWatches() {
  const short in = connected_ && carrier_ && Buffered() < kInputHigh
                       ? (kind_ == FdKind::Socket ? POLLIN | POLLRDHUP : POLLIN)
                       : 0;
  const short out = connected_ && writable_ && writeBlocked_ ? POLLOUT : 0;
  if (outWatch_ < 0) {
    loop_.SetEvents(inWatch_, static_cast<short>(in | out));
  } else {
    loop_.SetEvents(inWatch_, in);
    loop_.SetEvents(outWatch_, out);
  }
}

void StreamLine::InputReady(short revents) {
  if (carrier_ && (revents & (POLLIN | POLLHUP | POLLERR | POLLRDHUP))) {
    // Only a socket tells a close apart from data; any other kind may end.
    const bool mayEnd = kind_ != FdKind::Socket || (revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    if (ReadInput(mayEnd)) NotifyBytesArrived();
  }
  // Output that waited for the connection leaves as far as it now goes (a
  // hang-up or an error ends it there).
  if (writeBlocked_ && (revents & (POLLOUT | POLLERR | POLLHUP))) Flush();
  UpdateWatches();
}

void StreamLine::Transmit(uint8_t byte) {
  if (!carrier_) return;  // nobody there: the bytes go nowhere, as on a dead line
  // What a pass of the program sends gathers here and leaves in one write
  // when the PC next sleeps (a key's echo is one segment), or after the
  // flush delay while the program keeps busy.
  if (stagedLen_ == 0) [[unlikely]]
    StartGathering();
  const std::size_t staged = stagedLen_ + 1;
  staged_[staged - 1] = static_cast<char>(byte);
  stagedLen_ = staged;
  // A full block leaves at once and empties the buffer (a line that can no
  // longer write has lost its carrier and takes no more bytes).
  if (staged >= kWriteBlock) [[unlikely]]
    Flush();
  if (!outputHeld_ && PendingOutput() > kOutputHigh) [[unlikely]] {
    outputHeld_ = true;
    NotifyModemInputs();
  }
}

void StreamLine::StartGathering() {
  if (!staged_) staged_.reset(new char[kWriteBlock]);
  loop_.SetTimer(flushTimer_, clock_.NowNs() + kFlushDelayNs);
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
  UpdateWatches();
  NotifyModemInputs();
}

void StreamLine::StopWriting() {
  writable_ = false;
  stagedLen_ = 0;
  out_.clear();
  outPos_ = 0;
  writeBlocked_ = false;
  LoseCarrier();
}

void StreamLine::FilterOutgoing() {
  if (stagedLen_ == 0) return;
  Compact(out_, outPos_);
  std::string_view cur(staged_.get(), stagedLen_);
  for (auto& f : filters_) {
    tmp_.clear();
    f->Outgoing(cur, tmp_);
    raw_.swap(tmp_);
    cur = raw_;
  }
  out_ += cur;
  stagedLen_ = 0;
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
  UpdateWatches();
  // A change of CTS counts as movement, so that the UART looks at it now.
  return UpdateOutputHeld() || moved;
}

bool StreamLine::ReadInput(bool mayEnd) {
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
    if (!mayEnd && static_cast<std::size_t>(n) < kReadBlock) break;
  }
  return moved;
}

}  // namespace zk::host
