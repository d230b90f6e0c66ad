// A run fixture whose caller is on a serial port: the serial layer and the
// UART driver started, a 16550 on COM1 with an in-memory line the test
// drives, the port open as the caller's port and the run no longer local.
#pragma once

#include <memory>

#include "platform/memory_line.h"
#include "platform/uart.h"
#include "serial/port_layer.h"
#include "serial/uart_driver.h"
#include "support/run_fixture.h"

namespace zk::test {

struct CallerRun : RunFixture {
  explicit CallerRun(RunOptions o = {}) : RunFixture(o) {
    Run& r = run();
    SerialLayerInit(r);
    UartDriverInit(r);
    uart = std::make_unique<pc::Uart>(pc(), pc::UartType::U16550A, 0x3F8, 4);
    uart->Attach(&line);
    uart->Install();
    PortOpen(r, r.door.CallerPort, 0, 1000, 1000);
    info().SetLocalMode(0);
  }
  ~CallerRun() {
    // Ports still open give back their memory (an ended run has closed them).
    for (PortRecord*& p : run().serial.PortSlots)
      if (p) uart::PortClose(run(), p);
  }
  // Bytes from the caller, moved into the receive ring.
  void Send(std::string_view bytes) {
    line.Send(bytes);
    for (int i = 0; i < 8; ++i) pc().Service();
  }
  // What the caller has received so far (and forget it).
  std::string Received() {
    for (int i = 0; i < 8; ++i) pc().Service();
    return line.TakeTransmitted();
  }

  pc::MemoryLine line;
  std::unique_ptr<pc::Uart> uart;
};

}  // namespace zk::test
