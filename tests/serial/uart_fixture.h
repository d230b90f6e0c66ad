// A PC on a manual clock with the serial layer and the UART driver started
// on the layer's own context (no run, no BBS), and UARTs on the model's bus
// whose far ends are in-memory lines the test drives.
#pragma once

#include <memory>
#include <vector>

#include "platform/pc.h"
#include "platform/uart.h"
#include "serial/port_layer.h"
#include "serial/serial_context.h"
#include "serial/uart_driver.h"
#include "support/memory_line.h"

namespace zk::test {

struct SerialMachine {
  explicit SerialMachine(pc::BiosSettings bios = {}, uint32_t startTicks = 1000) {
    pc::PcOptions o;
    o.clock = std::make_unique<pc::ManualClock>(startTicks);
    o.useProcessEnvironment = false;
    o.bios = bios;
    pc = std::make_unique<pc::Pc>(std::move(o));
    ctx = std::make_unique<SerialContext>(*pc, serial);
    SerialLayerInit(*ctx);
    UartDriverInit(*ctx);
  }
  ~SerialMachine() {
    // Ports a test left open give back their memory.
    for (PortRecord*& p : serial.PortSlots)
      if (p) uart::PortClose(*ctx, p);
    uarts.clear();
  }

  struct Wire {
    std::unique_ptr<pc::MemoryLine> line;
    std::unique_ptr<pc::Uart> uart;
  };
  // A UART of the type at base and IRQ, with a line attached.
  pc::Uart& AddUart(uint16_t base = 0x3F8, int irq = 4, pc::UartType type = pc::UartType::U16550A) {
    Wire w{std::make_unique<pc::MemoryLine>(), std::make_unique<pc::Uart>(*pc, type, base, irq)};
    w.uart->Attach(w.line.get());
    w.uart->Install();
    uarts.push_back(std::move(w));
    return *uarts.back().uart;
  }
  pc::MemoryLine& line(std::size_t i = 0) { return *uarts.at(i).line; }
  pc::Uart& uart(std::size_t i = 0) { return *uarts.at(i).uart; }

  PortRecord* Open(uint8_t portNumber = 0, uint16_t inSize = 1000, uint16_t outSize = 1000) {
    PortRecord* p = nullptr;
    PortOpen(*ctx, p, portNumber, inSize, outSize);
    return p;
  }
  uint16_t error() const { return serial.PortError; }
  // Lets the machine run: host work and interrupts.
  void Settle(int rounds = 4) {
    for (int i = 0; i < rounds; ++i) pc->Service();
  }
  void AdvanceTicks(int n) {
    pc->manualClock()->AdvanceTicks(n);
    pc->Service();
  }
  // Lets n ticks pass the way a waiting program does: checking, so that the
  // machine sleeps from one thing due to the next.
  void RunTicks(uint32_t n) {
    uint32_t start = pc->ReadTickCount();
    while ((pc->ReadTickCount() + pc::kTicksPerDay - start) % pc::kTicksPerDay < n) {
    }
  }

  std::unique_ptr<pc::Pc> pc;
  SerialState serial;
  std::unique_ptr<SerialContext> ctx;
  std::vector<Wire> uarts;
};

}  // namespace zk::test
