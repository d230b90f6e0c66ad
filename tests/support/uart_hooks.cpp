/*
 * Puts bytes and line errors straight into a UART's receiver, or stores errors for its next byte.
 */
#include "support/uart_hooks.h"

namespace zk::pc {

void UartTestHooks::ReceiveNow(Uart& uart, uint8_t byte, uint8_t lsrErrors) {
  uart.Receive(byte, lsrErrors);
  uart.Reassess();
}

void UartTestHooks::InjectErrorsOnNextByte(Uart& uart, uint8_t lsrErrors) {
  uart.nextErrors_ |= lsrErrors & kLsrErrors;
}

void UartTestHooks::InjectErrorsNow(Uart& uart, uint8_t lsrErrors) {
  lsrErrors &= kLsrErrors;
  if (lsrErrors & kLsrBreak) {
    // Overrun is kept off the break's zero byte and set separately below.
    uart.Receive(0, lsrErrors & ~kLsrOverrun);
    lsrErrors &= kLsrOverrun;
  }
  uart.lsrErrors_ |= lsrErrors;
  uart.Reassess();
}

}  // namespace zk::pc
