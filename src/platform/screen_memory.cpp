/*
 * Keeps both text segments in one zero-filled block and sends block moves through Write, which
 * clips them and advances the generation only when bytes change.
 */
#include "platform/screen_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>

namespace zk::pc {

ScreenMemory::ScreenMemory() {
  void* p = ::mmap(nullptr, 2 * kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  mapped_ = p != MAP_FAILED;
  if (!mapped_) p = std::calloc(2, kSize);  // the same, on the heap
  // colour_ owns the whole block and mono_ points at its second half, so the destructor releases
  // colour_ alone.
  colour_ = static_cast<uint8_t*>(p);
  mono_ = colour_ + kSize;
}

ScreenMemory::~ScreenMemory() {
  if (mapped_) ::munmap(colour_, 2 * kSize);
  else std::free(colour_);
}

uint8_t ScreenMemory::Peek(uint16_t segment, uint16_t offset) const {
  const uint8_t* b = Buffer(segment);
  return (b && offset < kSize) ? b[offset] : 0;
}

void ScreenMemory::Move(uint16_t segment, uint16_t to, uint16_t from, std::size_t count) {
  const uint8_t* b = Buffer(segment);
  if (!b || from >= kSize) return;
  // Write bounds only the destination, so the source is cut here: from 7FFEh, a count of 4 becomes
  // 2.
  Write(segment, to, b + from, std::min(count, kSize - from));
}

void ScreenMemory::Write(uint16_t segment, uint16_t offset, const uint8_t* bytes, std::size_t count) {
  uint8_t* b = Buffer(segment);
  if (!b || offset >= kSize) return;
  count = std::min(count, kSize - offset);
  // Bytes that are already there change nothing: no write, no redraw.
  if (count == 0 || std::memcmp(b + offset, bytes, count) == 0) return;
  std::memmove(b + offset, bytes, count);
  ++generation_;
}

}  // namespace zk::pc
