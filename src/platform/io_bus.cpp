#include "platform/io_bus.h"

#include <algorithm>

namespace zk::pc {

void IoBus::Map(uint16_t first, uint16_t count, IoDevice* device) {
  Unmap(first, count);
  ranges_.push_back({first, count, device});
}

void IoBus::Unmap(uint16_t first, uint16_t count) {
  // Only the given ports go: a range that overlaps them keeps its other ports.
  const uint32_t lo = first, hi = uint32_t{first} + count;
  std::vector<Range> kept;
  for (const Range& r : ranges_) {
    const uint32_t rlo = r.first, rhi = uint32_t{r.first} + r.count;
    if (rhi <= lo || hi <= rlo) {
      kept.push_back(r);
      continue;
    }
    if (rlo < lo) kept.push_back({r.first, static_cast<uint16_t>(lo - rlo), r.device});
    if (hi < rhi) kept.push_back({static_cast<uint16_t>(hi), static_cast<uint16_t>(rhi - hi), r.device});
  }
  ranges_ = std::move(kept);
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
