// Pieces of a fuzz input, and the keys and files a door run is given from
// it. The run-based targets build on the tests' RunFixture (a PC on a manual
// clock, the sample BBS in a temporary directory that is also the work
// directory), so that whatever a run writes stays inside that directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "app/run.h"
#include "platform/exit_chain.h"
#include "platform/pc.h"

namespace zk::fuzz {

// Reads the input front to back: single bytes, then the rest.
class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Up to n bytes.
  std::string_view Take(std::size_t n) {
    n = std::min(n, size_ - pos_);
    std::string_view s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }
  std::string_view Rest() { return Take(size_ - pos_); }
  // The part up to the next separator byte (or the end), the separator taken.
  std::string_view Part(char separator = '\n') {
    std::string_view rest(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
    std::size_t end = rest.find(separator);
    std::string_view part = rest.substr(0, end);
    pos_ += part.size() + (end == std::string_view::npos ? 0 : 1);
    return part;
  }
  bool empty() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Keys typed at the PC (as many as its buffer holds, less room for a tail of
// Enter keys that ends every line input and prompt). A run that still waits
// for a key when they are gone ends at its idle limit, which a manual clock
// reaches at once.
inline constexpr std::size_t kMaxKeys = pc::Keyboard::kCapacity - 64;
inline void PushKeys(pc::Pc& pc, std::string_view keys) {
  keys = keys.substr(0, kMaxKeys);
  // A 0 makes the next byte the scan code of an extended key (the sysop's
  // function keys).
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto c = static_cast<uint8_t>(keys[i]);
    if (c == 0 && i + 1 < keys.size()) pc.PushKey(pc::ExtendedKey(static_cast<uint8_t>(keys[++i])));
    else pc.PushKey(pc::KeyWord(0, c));
  }
  while (pc.keyboard().room() > 0) pc.PushKey(pc::KeyWord(0x1C, 13));
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs the part of a door run; a run that ends (Halt) ends it here too.
template <class F>
void UntilHalt(F f) {
  try {
    f();
  } catch (const pc::ProgramHalt&) {
  }
}

// The tracked cursor on the screen, and the console's inside its window.
inline void CheckCursors(Run& r) {
  const TermState& t = r.term;
  const pc::Console& con = r.pc.console();
  if (t.CursorCol < 1 || t.CursorCol > pc::kScreenCols || t.CursorRow < 1 || t.CursorRow > t.ScreenRows) std::abort();
  if (con.WhereX() < 1 || con.windLeft() + con.WhereX() - 1 > con.windRight()) std::abort();
  if (con.WhereY() < 1 || con.windTop() + con.WhereY() - 1 > con.windBottom()) std::abort();
}

}  // namespace zk::fuzz
