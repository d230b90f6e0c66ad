#include "platform/pic.h"

namespace zk::pc {

Pic::Pic() {
  // What the BIOS leaves: timer, keyboard and the cascade unmasked on the
  // master, everything on the slave masked.
  chip_[0].imr = 0xB8;  // IRQ 0, 1, 2 and 6 open
  chip_[1].imr = 0xFF;
}

uint8_t Pic::SlaveOutput() const { return Deliverable(chip_[1], 0) >= 0 ? 1 : 0; }

std::optional<uint8_t> Pic::PendingVector() const {
  uint8_t cascade = SlaveOutput() ? static_cast<uint8_t>(1u << kCascadeIrq) : 0;
  int level = Deliverable(chip_[0], cascade);
  if (level < 0) return std::nullopt;
  if (level == kCascadeIrq && cascade) {
    int slaveLevel = Deliverable(chip_[1], 0);
    return static_cast<uint8_t>(kSlaveVectorBase + slaveLevel);
  }
  return static_cast<uint8_t>(kMasterVectorBase + level);
}

std::optional<uint8_t> Pic::AcknowledgeCascade() {
  Chip& m = chip_[0];
  const bool slaveAsks = SlaveOutput();
  const uint8_t cascade = slaveAsks ? static_cast<uint8_t>(1u << kCascadeIrq) : 0;
  const int level = Deliverable(m, cascade);
  if (level < 0) return std::nullopt;
  if (level == kCascadeIrq && cascade) {
    Chip& s = chip_[1];
    m.isr |= static_cast<uint8_t>(1u << kCascadeIrq);
    return Take(s, Deliverable(s, 0), kSlaveVectorBase);
  }
  return Take(m, level, kMasterVectorBase);
}

void Pic::Eoi(Chip& c, uint8_t value) {
  if ((value & 0xE0) == kPicSpecificEoi) {
    c.isr &= static_cast<uint8_t>(~(1u << (value & 7)));
    return;
  }
  // Non-specific: the highest-priority level in service (the lowest bit).
  c.isr &= static_cast<uint8_t>(c.isr - 1);
}

uint8_t Pic::In(uint16_t port) {
  switch (port) {
    case kPic1Data: return chip_[0].imr;
    case kPic2Data: return chip_[1].imr;
    case kPic1Command: return chip_[0].readIsr ? chip_[0].isr : chip_[0].irr;
    case kPic2Command: return chip_[1].readIsr ? chip_[1].isr : chip_[1].irr;
    default: return 0xFF;
  }
}

void Pic::Out(uint16_t port, uint8_t value) {
  Chip* c = nullptr;
  switch (port) {
    case kPic1Data: chip_[0].imr = value; return;
    case kPic2Data: chip_[1].imr = value; return;
    case kPic1Command: c = &chip_[0]; break;
    case kPic2Command: c = &chip_[1]; break;
    default: return;
  }
  if ((value & 0x18) == 0x00) {  // OCW2
    if (value & 0x20) Eoi(*c, value);
  } else if ((value & 0x18) == 0x08) {  // OCW3: register read select
    // 0x0B selects isr and 0x0A irr for later command-port reads; with bit 1 clear the earlier
    // choice stays.
    if (value & 0x02) c->readIsr = (value & 0x01) != 0;
  }
  // ICW sequences (bit 4 set) are not modelled: the BIOS has programmed the chips.
}

}  // namespace zk::pc
