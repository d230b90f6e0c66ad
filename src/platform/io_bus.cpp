#include "platform/io_bus.h"

#include <algorithm>

namespace zk::pc {

void IoBus::Map(uint16_t first, uint16_t count, IoDevice* device) {
  Unmap(first, count);
  ranges_.push_back({first, count, device});
}

void IoBus::Unmap(uint16_t first, uint16_t count) {
  std::erase_if(ranges_, [&](const Range& r) {
    return r.first < first + count && first < r.first + r.count;
  });
}

IoDevice* IoBus::DeviceAt(uint16_t port) const {
  for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it)
    if (port >= it->first && port < it->first + it->count) return it->device;
  return nullptr;
}

uint8_t IoBus::In(uint16_t port) {
  IoDevice* d = DeviceAt(port);
  return d ? d->In(port) : kUnmapped;
}

void IoBus::Out(uint16_t port, uint8_t value) {
  if (IoDevice* d = DeviceAt(port)) d->Out(port, value);
}

uint8_t CgaStatusPort::In(uint16_t) {
  // Phases: displaying (0), horizontal retrace (1), displaying, horizontal
  // retrace, then one vertical retrace (9) every eighth read.
  uint32_t phase = reads_++ % 8;
  if (phase == 7) return 0x09;
  return (phase % 2) ? 0x01 : 0x00;
}

}  // namespace zk::pc
