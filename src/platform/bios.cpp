/*
 * Queues key words and hands them out bytewise, an extended key taking two reads.
 */
#include "platform/bios.h"

namespace zk::pc {

void Keyboard::Push(uint16_t keyWord) {
  if (queue_.size() < kCapacity) queue_.push_back(keyWord);
}

uint8_t Keyboard::Read() {
  if (pendingScan_) {
    uint8_t s = pendingScan_;
    pendingScan_ = 0;
    return s;
  }
  if (queue_.empty()) return 0;
  uint16_t w = queue_.front();
  queue_.pop_front();
  uint8_t ascii = w & 0xFF;
  if (ascii == 0) {
    // For 4800h this call returns 0 and the next one 48h.
    pendingScan_ = static_cast<uint8_t>(w >> 8);
    if (pendingScan_ == 0) pendingScan_ = 0;  // a 0000h word reads as a lone 0
  }
  return ascii;
}

}  // namespace zk::pc
