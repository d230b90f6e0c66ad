#include "support/memory_line.h"

namespace zk::pc {

namespace {
// A far end that keeps sending faster than the UART takes: drop the taken
// part of the buffer now and then.
constexpr std::size_t kCompactAt = 4096;
}  // namespace

void MemoryLine::Send(std::string_view bytes) {
  in_.append(bytes);
  if (!bytes.empty()) NotifyBytesArrived();
}

void MemoryLine::SendByte(uint8_t byte) {
  in_.push_back(static_cast<char>(byte));
  NotifyBytesArrived();
}

std::string MemoryLine::TakeTransmitted() {
  std::string s;
  s.swap(out_);
  return s;
}

void MemoryLine::Consume() {
  if (inPos_ >= in_.size()) return;
  if (++inPos_ == in_.size()) {
    in_.clear();
    inPos_ = 0;
  } else if (inPos_ >= kCompactAt && inPos_ * 2 >= in_.size()) {
    in_.erase(0, inPos_);
    inPos_ = 0;
  }
}

void MemoryLine::SetLineSettings(uint32_t baud, uint8_t lcr) {
  baud_ = baud;
  lcr_ = lcr;
}

void MemoryLine::SetBreak(bool on) {
  if (on && !break_) ++breaks_;
  break_ = on;
}

}  // namespace zk::pc
