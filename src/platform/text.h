// Text: the run time's length-prefixed string of at most 255 characters of
// code page 437. Appending beyond 255 characters cuts the result. It lives on
// the stack and never allocates.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zk {

// Holds a short string by value in a fixed buffer with a one-byte length. Construction and
// appending both limit the count to the capacity before narrowing it to that byte, so the length
// never wraps. Bytes past the length may be left over from longer contents and no terminator is
// kept, so data() has to be read together with size().
class Text {
 public:
  static constexpr std::size_t kCapacity = 255;

  Text() = default;
  Text(const char* s) { Assign(std::string_view(s)); }          // NOLINT(implicit)
  Text(std::string_view s) { Assign(s); }                      // NOLINT(implicit)
  Text(const std::string& s) { Assign(std::string_view(s)); }  // NOLINT(implicit)
  static Text Repeat(char c, std::size_t n) {
    Text t;
    // The limit comes before the cast: a count of 300 gives 255, where the cast alone would give
    // 44.
    t.len_ = static_cast<uint8_t>(std::min(n, kCapacity));
    std::memset(t.buf_, static_cast<unsigned char>(c), t.len_);
    return t;
  }
  static Text Char(char c) { return Repeat(c, 1); }

  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  // 0-based access; characters are bytes of code page 437.
  char operator[](std::size_t i) const { return buf_[i]; }
  // Indexing is unchecked, and writing through it does not change the length.
  char& operator[](std::size_t i) { return buf_[i]; }
  uint8_t byte(std::size_t i) const { return static_cast<uint8_t>(buf_[i]); }
  const char* data() const { return buf_; }
  std::string_view view() const { return std::string_view(buf_, len_); }
  std::string str() const { return std::string(buf_, len_); }

  Text& operator+=(std::string_view s) {
    // The room left bounds the copy: with 250 characters held, appending 10 takes the first 5.
    // Appending a Text to itself also works, since the copy starts at the old end and is no longer
    // than the old contents, so the ranges do not overlap.
    std::size_t n = std::min(s.size(), kCapacity - len_);
    std::memcpy(buf_ + len_, s.data(), n);
    len_ = static_cast<uint8_t>(len_ + n);
    return *this;
  }
  Text& operator+=(const Text& t) { return *this += t.view(); }
  Text& operator+=(char c) {
    if (len_ < kCapacity) buf_[len_++] = c;
    return *this;
  }
  // The left operand is taken by value, so the append changes a copy and the caller's text stays
  // as it was.
  friend Text operator+(Text a, const Text& b) { return a += b; }
  friend Text operator+(Text a, const char* b) { return a += std::string_view(b); }
  friend Text operator+(Text a, char c) { return a += c; }
  friend Text operator+(const char* a, const Text& b) { return Text(a) += b; }

  // Keeps the first n characters.
  void Truncate(std::size_t n) {
    if (n < len_) len_ = static_cast<uint8_t>(n);
  }
  void PopBack() {
    if (len_) --len_;
  }
  Text Sub(std::size_t pos, std::size_t n) const {
    if (pos >= len_) return Text();
    // The count is cut to what remains, so a very large n means everything from pos to the end.
    return Text(std::string_view(buf_ + pos, std::min<std::size_t>(n, len_ - pos)));
  }

  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  friend bool operator==(const Text& a, const char* b) { return a.view() == std::string_view(b); }

 private:
  void Assign(std::string_view s) {
    len_ = static_cast<uint8_t>(std::min(s.size(), kCapacity));
    std::memcpy(buf_, s.data(), len_);
  }
  uint8_t len_ = 0;
  char buf_[kCapacity] = {};
};

}  // namespace zk
