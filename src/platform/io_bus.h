// The PC's I/O port space: devices are mapped by address; a port that no
// device answers reads FFh and ignores writes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace zk::pc {

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
};

class IoBus {
 public:
  static constexpr uint8_t kUnmapped = 0xFF;
  // Maps ports first .. first+count-1 to the device; a later map over the
  // same ports replaces the earlier one there (other ports keep their device).
  void Map(uint16_t first, uint16_t count, IoDevice* device);
  void Unmap(uint16_t first, uint16_t count);
  IoDevice* DeviceAt(uint16_t port) const { return devices_[port]; }
  uint8_t In(uint16_t port) {
    IoDevice* d = devices_[port];
    return d ? d->In(port) : kUnmapped;
  }
  void Out(uint16_t port, uint8_t value) {
    if (IoDevice* d = devices_[port]) d->Out(port, value);
  }

 private:
  static constexpr uint32_t kPorts = 0x10000;
  struct Free {
    void operator()(IoDevice** p) const { std::free(p); }
  };
  // One entry a port: the lookup is on every port access. From calloc, so
  // the table is zero pages that cost no memory until a device is mapped
  // there (a handful of its 128 pages).
  std::unique_ptr<IoDevice*[], Free> devices_{static_cast<IoDevice**>(std::calloc(kPorts, sizeof(IoDevice*)))};
};

// The CGA status register (3DAh): bit 0 display enable off (any retrace),
// bit 3 vertical retrace. It steps through its phases on every read, so a
// program that waits for a retrace always sees one begin and end.
class CgaStatusPort : public IoDevice {
 public:
  static constexpr uint16_t kPort = 0x3DA;
  uint8_t In(uint16_t port) override;
  // Out of line: a body in view here has the compiler guess this device at
  // every port write on the bus, a compare and branch on each.
  void Out(uint16_t, uint8_t) override;
  uint32_t reads() const { return reads_; }

 private:
  uint32_t reads_ = 0;
};

}  // namespace zk::pc
