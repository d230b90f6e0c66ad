// Two cascaded 8259 interrupt controllers as a PC/AT wires them: the master
// at 20h/21h serves IRQ 0-7 (vectors 08h-0Fh), the slave at A0h/A1h serves
// IRQ 8-15 (vectors 70h-77h) through the master's IRQ 2. Requests latch on
// the rising edge of a line (ISA edge triggering); a level in service blocks
// itself and lower priorities until its end of interrupt.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/io_bus.h"

namespace zk::pc {

inline constexpr uint16_t kPic1Command = 0x20;
inline constexpr uint16_t kPic1Data = 0x21;
inline constexpr uint16_t kPic2Command = 0xA0;
inline constexpr uint16_t kPic2Data = 0xA1;
inline constexpr uint8_t kPicEoi = 0x20;          // OCW2 non-specific end of interrupt
inline constexpr uint8_t kPicSpecificEoi = 0x60;  // OCW2 specific EOI, low 3 bits the level
inline constexpr int kCascadeIrq = 2;
inline constexpr uint8_t kMasterVectorBase = 0x08;
inline constexpr uint8_t kSlaveVectorBase = 0x70;

class Pic : public IoDevice {
 public:
  Pic();
  // Device side: the level of an IRQ line 0..15. A low-to-high change latches
  // a request.
  void SetIrqLine(int irq, bool level) {
    if (irq < 0 || irq > 15) return;
    const unsigned bit = 1u << irq;
    const unsigned rising = level ? bit & ~lines_ : 0u;  // lines 0-7 the master's, 8-15 the slave's
    chip_[0].irr |= static_cast<uint8_t>(rising);
    chip_[1].irr |= static_cast<uint8_t>(rising >> 8);
    lines_ = static_cast<uint16_t>(level ? lines_ | bit : lines_ & ~bit);
  }
  bool IrqLine(int irq) const { return (lines_ >> irq) & 1; }

  // CPU side: the vector of the request the CPU would take now, if any.
  std::optional<uint8_t> PendingVector() const;
  // The CPU takes the pending request: its request bit moves to in-service.
  // Returns its vector. Nothing unmasked on the slave (the usual case) is
  // the master's own walk, inline on every interrupt.
  std::optional<uint8_t> Acknowledge() {
    const int v = AcknowledgeVector();
    if (v < 0) return std::nullopt;
    return static_cast<uint8_t>(v);
  }
  // The same, -1 for none (the processor's delivery, on every interrupt).
  int AcknowledgeVector() {
    if ((chip_[1].irr & ~chip_[1].imr) != 0) {
      const std::optional<uint8_t> v = AcknowledgeCascade();
      return v ? *v : -1;
    }
    Chip& m = chip_[0];
    const int level = Deliverable(m, 0);
    if (level < 0) return -1;
    return Take(m, level, kMasterVectorBase);
  }
  // Any unmasked request latched: a cheap test before the priority walk.
  bool AnyRequest() const {
    return ((chip_[0].irr & ~chip_[0].imr) | (chip_[1].irr & ~chip_[1].imr)) != 0;
  }

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

  // State for tests: per controller 0 (master) and 1 (slave).
  uint8_t mask(int chip) const { return chip_[chip].imr; }
  uint8_t requests(int chip) const { return chip_[chip].irr; }
  uint8_t inService(int chip) const { return chip_[chip].isr; }
  void set_mask(int chip, uint8_t m) { chip_[chip].imr = m; }

 private:
  struct Chip {
    uint8_t imr = 0xFF;  // all masked until the BIOS/programs unmask
    uint8_t irr = 0;
    uint8_t isr = 0;
    bool readIsr = false;  // OCW3 selects ISR on command-port reads
  };
  // Highest-priority unmasked request of a chip that is not blocked by an
  // in-service level of equal or higher priority; -1 when none.
  static int Deliverable(const Chip& c, uint8_t extraRequests) {
    // Level 0 is the highest priority: the lowest request bit wins unless an
    // equal or higher level is in service.
    const unsigned req = static_cast<uint8_t>((c.irr | extraRequests) & ~c.imr);
    if (req == 0) return -1;
    const int level = __builtin_ctz(req);
    if (c.isr != 0 && __builtin_ctz(c.isr) <= level) return -1;
    return level;
  }
  // A level of the chip moves from request to in-service; its vector.
  static uint8_t Take(Chip& c, int level, uint8_t vectorBase) {
    c.irr &= static_cast<uint8_t>(~(1u << level));
    c.isr |= static_cast<uint8_t>(1u << level);
    return static_cast<uint8_t>(vectorBase + level);
  }
  // Acknowledge with a request unmasked on the slave: through the cascade.
  std::optional<uint8_t> AcknowledgeCascade();
  uint8_t SlaveOutput() const;  // 1 when the slave presents a request to IRQ 2
  void Eoi(Chip& c, uint8_t value);

  Chip chip_[2];
  uint16_t lines_ = 0;
};

}  // namespace zk::pc
