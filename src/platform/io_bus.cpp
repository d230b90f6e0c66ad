#include "platform/io_bus.h"


namespace zk::pc {

void IoBus::Map(uint16_t first, uint16_t count, IoDevice* device, PortHandlers handlers) {
  for (uint32_t p = first; p < uint32_t{first} + count && p < kPorts; ++p) ports_[p] = {device, handlers, nullptr};
}

void IoBus::Unmap(uint16_t first, uint16_t count) {
  for (uint32_t p = first; p < uint32_t{first} + count && p < kPorts; ++p) ports_[p] = {};
}

void CgaStatusPort::Out(uint16_t, uint8_t) {}

uint8_t CgaStatusPort::In(uint16_t) {
  // Phases: displaying (0), horizontal retrace (1), displaying, horizontal
  // retrace, then one vertical retrace (9) every eighth read.
  uint32_t phase = reads_++ % 8;
  if (phase == 7) return 0x09;
  return (phase % 2) ? 0x01 : 0x00;
}

}  // namespace zk::pc
