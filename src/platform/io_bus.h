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

// How the bus reaches a device at one port. A device may answer each of its
// ports with functions of its own (the register known from the port, the
// device's class known to the compiler), which spares the hot ports the
// virtual call and the device's own decoding of the address.
struct PortHandlers {
  uint8_t (*in)(IoDevice& device, uint16_t port);
  void (*out)(IoDevice& device, uint16_t port, uint8_t value);
};

// In and Out through the device's virtual functions.
inline constexpr PortHandlers kVirtualPortHandlers{
    [](IoDevice& d, uint16_t port) { return d.In(port); },
    [](IoDevice& d, uint16_t port, uint8_t value) { d.Out(port, value); }};

// In and Out of a device whose class is known: direct calls.
template <class Device>
inline constexpr PortHandlers kDirectPortHandlers{
    [](IoDevice& d, uint16_t port) { return static_cast<Device&>(d).Device::In(port); },
    [](IoDevice& d, uint16_t port, uint8_t value) { static_cast<Device&>(d).Device::Out(port, value); }};

class IoBus {
 public:
  static constexpr uint8_t kUnmapped = 0xFF;
  // Maps ports first .. first+count-1 to the device; a later map over the
  // same ports replaces the earlier one there (other ports keep their device).
  void Map(uint16_t first, uint16_t count, IoDevice* device, PortHandlers handlers = kVirtualPortHandlers);
  void Unmap(uint16_t first, uint16_t count);
  IoDevice* DeviceAt(uint16_t port) const { return ports_[port].device; }
  uint8_t In(uint16_t port) {
    const Port& p = ports_[port];
    return p.device ? p.handlers.in(*p.device, port) : kUnmapped;
  }
  void Out(uint16_t port, uint8_t value) {
    const Port& p = ports_[port];
    if (p.device) p.handlers.out(*p.device, port, value);
  }

 private:
  static constexpr uint32_t kPorts = 0x10000;
  struct Port {
    IoDevice* device;
    PortHandlers handlers;
    void* padding;  // a power of two in size: the lookup is a shift
  };
  static_assert(sizeof(Port) == 32);
  struct Free {
    void operator()(Port* p) const { std::free(p); }
  };
  // One entry a port: the lookup is on every port access. From calloc, so
  // the table is zero pages (no device) that cost no memory until a device
  // is mapped there (a handful of its 512 pages).
  std::unique_ptr<Port[], Free> ports_{static_cast<Port*>(std::calloc(kPorts, sizeof(Port)))};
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
