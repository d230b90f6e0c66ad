// Finding the first byte of interest in text, eight bytes at a time where
// a test on the whole word rules all eight out: the display looks at every
// byte of a file for its controls and codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zk {

inline constexpr uint64_t kEveryByte = 0x0101010101010101u;

inline uint64_t LoadWord(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Some byte of the word is below n (n at most 128).
constexpr bool AnyByteBelow(uint64_t w, uint8_t n) {
  return ((w - kEveryByte * n) & ~w & (kEveryByte * 0x80)) != 0;
}
constexpr bool AnyByteIs(uint64_t w, uint8_t c) { return AnyByteBelow(w ^ (kEveryByte * c), 1); }

// The first position in [from, to) whose byte stops the scan, or to.
// mayStop(word) is false only when none of the word's eight bytes stops it.
template <class MayStop, class Stops>
std::size_t FindFirstByte(const char* data, std::size_t from, std::size_t to, MayStop mayStop, Stops stops) {
  while (from < to) {
    if (to - from >= sizeof(uint64_t) && !mayStop(LoadWord(data + from))) {
      from += sizeof(uint64_t);
    } else if (stops(static_cast<uint8_t>(data[from]))) {
      return from;
    } else {
      ++from;
    }
  }
  return to;
}

}  // namespace zk
