/*
 * Reads and changes two separate text buffers chosen by segment. Both share one generation
 * counter, which advances only when bytes really differ, so rewriting the same contents does not
 * look like a change.
 */
#include "platform/screen_memory.h"

#include <algorithm>
#include <cstring>

namespace zk::pc {

uint8_t* ScreenMemory::Buffer(uint16_t segment) {
  if (segment == kColourSegment) return colour_.data();
  if (segment == kMonoSegment) return mono_.data();
  return nullptr;
}

uint8_t ScreenMemory::Peek(uint16_t segment, uint16_t offset) const {
  const uint8_t* b = segment == kColourSegment ? colour_.data()
                     : segment == kMonoSegment ? mono_.data()
                                               : nullptr;
  return (b && offset < kSize) ? b[offset] : 0;
}

void ScreenMemory::Poke(uint16_t segment, uint16_t offset, uint8_t value) {
  uint8_t* b = Buffer(segment);
  if (!b || offset >= kSize) return;
  if (b[offset] != value) {
    b[offset] = value;
    ++generation_;
  }
}

void ScreenMemory::Move(uint16_t segment, uint16_t to, uint16_t from, std::size_t count) {
  uint8_t* b = Buffer(segment);
  if (!b || to >= kSize || from >= kSize) return;
  // Whichever end is nearer the buffer's limit decides: with to at 0x7FF0, at most 16 bytes are
  // copied.
  count = std::min({count, kSize - to, kSize - from});
  if (count == 0 || std::memcmp(b + to, b + from, count) == 0) return;
  std::memmove(b + to, b + from, count);
  ++generation_;
}

}  // namespace zk::pc
