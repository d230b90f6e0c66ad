// The PC BIOS as the program reaches it: the machine model byte and
// interrupt 15h function C0h, the video services of interrupt 10h, and the
// keyboard buffer of interrupt 16h.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

namespace zk::pc {

// Register set for a software interrupt call.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, es = 0;
  bool carry = false;
  uint8_t ah() const { return ax >> 8; }
  uint8_t al() const { return ax & 0xFF; }
  uint8_t bh() const { return bx >> 8; }
  uint8_t bl() const { return bx & 0xFF; }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void set_bh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
  void set_bl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
};

// The display adapter the video BIOS answers as.
enum class Adapter : uint8_t { Mda, Cga, EgaColour, EgaMono, Mcga, Vga };

inline constexpr uint8_t kModelAt = 0xFC;

struct BiosSettings {
  uint8_t modelByte = kModelAt;  // F000:FFFE
  // Interrupt 15h function C0h: when unsupported the call returns carry set
  // and leaves ES:BX alone. When supported, the configuration table is
  // returned (bytes 2 model, 3 submodel, ...).
  bool int15C0Supported = false;
  std::array<uint8_t, 16> configTable{8, 0, kModelAt, 0, 0, 0, 0, 0};
  Adapter adapter = Adapter::Vga;
  uint8_t videoMode = 3;
};

// Keyboard buffer of key words: high byte scan code, low byte ASCII (0 for an
// extended key).
class Keyboard {
 public:
  static constexpr std::size_t kCapacity = 256;
  void Push(uint16_t keyWord);  // a key typed; dropped when the buffer is full
  bool Available() const { return pendingScan_ != 0 || !queue_.empty(); }
  // The classic read: an extended key reads as 0, then its scan code.
  uint8_t Read();
  void Clear() {
    queue_.clear();
    pendingScan_ = 0;
  }
  std::size_t size() const { return queue_.size(); }
  std::size_t room() const { return kCapacity - queue_.size(); }

 private:
  std::deque<uint16_t> queue_;
  uint8_t pendingScan_ = 0;
};

// Key word helpers.
inline constexpr uint16_t KeyWord(uint8_t scan, uint8_t ascii) {
  return static_cast<uint16_t>((scan << 8) | ascii);
}
inline constexpr uint16_t ExtendedKey(uint8_t scan) { return KeyWord(scan, 0); }

}  // namespace zk::pc
