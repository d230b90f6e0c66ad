// Line errors put on a UART's receiver by a test, as a noisy line or a
// sender with the wrong settings would: the serial lines the door runs on
// never report them, so only tests reach the receiver this way.
#pragma once

#include <cstdint>

#include "platform/uart.h"

namespace zk::pc {

struct UartTestHooks {
  // A byte arrives at the receiver now, with the given LSR error bits
  // (kLsrParity, kLsrFraming, kLsrBreak); with the receiver full it is lost
  // and sets overrun, as on the wire.
  static void ReceiveNow(Uart& uart, uint8_t byte, uint8_t lsrErrors = 0);
  // The next byte taken from the line (or looped back) arrives with these
  // errors; with kLsrOverrun that byte is lost and sets overrun.
  static void InjectErrorsOnNextByte(Uart& uart, uint8_t lsrErrors);
  // Line errors now. A break also puts its zero byte into the receiver.
  static void InjectErrorsNow(Uart& uart, uint8_t lsrErrors);
};

}  // namespace zk::pc
