// The UART driver behind DeviceOps: finds and classifies an 8250-family
// UART, opens a port on it (rings, slot, interrupt unit, vector, interrupt
// controller), sets and reads the line parameters and modem control lines,
// saves and restores the UART's state, and closes the port again.
//
// The operations live in zk::uart; the program reaches them through the
// layer's entry points of the same names (serial/port_layer.h).
#pragma once

#include <cstdint>

#include "platform/pic.h"
#include "platform/uart.h"
#include "serial/port_record.h"
#include "serial/serial_context.h"
#include "serial/uart_ops.h"

namespace zk {

// The driver's settings of the UART's and the interrupt controllers'
// registers; the registers and their bits are the PC model's (platform/uart.h,
// platform/pic.h).
inline constexpr uint8_t kIerReceiveSide = pc::kIerRxData | pc::kIerLineStatus | pc::kIerModemStatus;
inline constexpr uint8_t kFcrDetect = pc::kFcrEnable | pc::kFcrTriggerMask;  // receive trigger 14
inline constexpr uint8_t kFcrOff = 0x00;
inline constexpr uint8_t kScratchTest = 0xF0;
inline constexpr uint8_t kPicCascadeBit = 1 << pc::kCascadeIrq;  // on the first controller

inline constexpr int32_t kDivisorBase = pc::kUartDivisorBase;
inline constexpr int32_t kBaudMin = 110;
inline constexpr int32_t kBaudMax = 115200;
inline constexpr int kTxEmptyReads = 30000;

// DetectUart's results.
inline constexpr uint8_t kUartNone = 0;
inline constexpr uint8_t kUart8250 = 1;   // no scratch register
inline constexpr uint8_t kUart16450 = 2;  // scratch register, no FIFO
inline constexpr uint8_t kUart16550 = 3;  // FIFO that does not work
inline constexpr uint8_t kUart16550A = 4;
// The driver's names for them, by type.
inline constexpr const char* kUartTypeNames[] = {"No UART", "8250B", "8250A/16450", "16550", "16550A"};

// Com34Mode values.
inline constexpr uint8_t kCom34Ps2 = 0;
inline constexpr uint8_t kCom34Standard = 1;
inline constexpr uint8_t kCom34Auto = 2;

// Installs the 29 operations into DeviceOps, the driver's exit step, the
// four interrupt entries, and marks the units free.
void UartDriverInit(SerialContext& r);

namespace uart {

// The device operations are declared in serial/uart_ops.h.

// Probes the UART at base; with the presence test a missing UART gives kUartNone.
uint8_t DetectUart(SerialContext& r, uint16_t base, bool presenceTest);
void UartSetFifo(SerialContext& r, uint16_t base, bool on, uint8_t triggerLevel);
bool IsPs2Machine(SerialContext& r);

// The register probe of the open: IER, IIR and MCR show no impossible bits
// and IER holds a 0 written to it.
bool UartAnswers(SerialContext& r, uint16_t base);
void SaveUartState(SerialContext& r, uint16_t base, UartSavedState& state);
void RestoreUartState(SerialContext& r, uint16_t base, const UartSavedState& state);

}  // namespace uart
}  // namespace zk
