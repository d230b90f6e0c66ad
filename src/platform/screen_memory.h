// Text-mode screen memory: 80 columns by `rows` rows of character and
// attribute bytes. Colour modes show the buffer at segment B800h, mode 7 the
// one at B000h; both exist, and a write to the one not shown is kept but not
// displayed.
#pragma once

#include <cstdint>

namespace zk::pc {

inline constexpr uint16_t kColourSegment = 0xB800;
inline constexpr uint16_t kMonoSegment = 0xB000;
inline constexpr int kScreenCols = 80;
inline constexpr int kStandardScreenRows = 25;
inline constexpr int kMaxScreenRows = 50;
inline constexpr int kRowBytes = kScreenCols * 2;

class ScreenMemory {
 public:
  static constexpr std::size_t kSize = 0x8000;  // 32 KiB per segment

  // Both segments start as zero pages that cost no memory until written
  // (a text screen touches a few of the sixteen).
  ScreenMemory();
  ~ScreenMemory();
  ScreenMemory(const ScreenMemory&) = delete;
  ScreenMemory& operator=(const ScreenMemory&) = delete;

  // Byte access by segment and offset, as a program addresses it. Offsets
  // past the buffer are ignored (reads give 0).
  uint8_t Peek(uint16_t segment, uint16_t offset) const;
  void Poke(uint16_t segment, uint16_t offset, uint8_t value) {
    uint8_t* b = Buffer(segment);
    if (!b || offset >= kSize || b[offset] == value) return;
    b[offset] = value;
    ++generation_;
  }
  // Copies count bytes within a segment, as a block move would (the ranges
  // may overlap); bytes past the buffer are left out.
  void Move(uint16_t segment, uint16_t to, uint16_t from, std::size_t count);
  // Stores count bytes at offset on (they may lie in the buffer itself, as
  // a move's do); bytes past the buffer are left out.
  void Write(uint16_t segment, uint16_t offset, const uint8_t* bytes, std::size_t count);

  // The shown buffer, for the renderer.
  const uint8_t* Shown(bool mono) const { return mono ? mono_ : colour_; }
  // A cell of the shown buffer (row and column from 1).
  uint8_t CharAt(bool mono, int row, int col) const { return Shown(mono)[Offset(row, col)]; }
  uint8_t AttrAt(bool mono, int row, int col) const { return Shown(mono)[Offset(row, col) + 1]; }
  static std::size_t Offset(int row, int col) {
    return static_cast<std::size_t>((row - 1) * kRowBytes + (col - 1) * 2);
  }
  // Moves with every write that changes a byte, and only then; the renderer
  // redraws when it moves.
  uint64_t generation() const { return generation_; }

 private:
  uint8_t* Buffer(uint16_t segment) const {
    return segment == kColourSegment ? colour_ : segment == kMonoSegment ? mono_ : nullptr;
  }
  uint8_t* colour_;  // the two segments, in one mapping
  uint8_t* mono_;
  bool mapped_ = false;
  uint64_t generation_ = 0;
};

}  // namespace zk::pc
