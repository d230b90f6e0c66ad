// The UART driver behind DeviceOps: finds and classifies an 8250-family
// UART, opens a port on it (rings, slot, interrupt unit, vector, interrupt
// controller), sets and reads the line parameters and modem control lines,
// saves and restores the UART's state, and closes the port again.
//
// The operations live in zk::uart; the program reaches them through the
// layer's entry points of the same names (serial/port_layer.h).
#pragma once

#include <cstdint>

#include "serial/port_record.h"
#include "serial/serial_context.h"

namespace zk {

// ---- UART registers, as offsets from the port's base -----------------------
inline constexpr uint16_t kRegRbr = 0;  // read; THR on write; DLL under DLAB
inline constexpr uint16_t kRegThr = 0;
inline constexpr uint16_t kRegDll = 0;
inline constexpr uint16_t kRegIer = 1;  // DLM under DLAB
inline constexpr uint16_t kRegDlm = 1;
inline constexpr uint16_t kRegIir = 2;  // read; FCR on write
inline constexpr uint16_t kRegFcr = 2;
inline constexpr uint16_t kRegLcr = 3;
inline constexpr uint16_t kRegMcr = 4;
inline constexpr uint16_t kRegLsr = 5;
inline constexpr uint16_t kRegMsr = 6;
inline constexpr uint16_t kRegScr = 7;

inline constexpr uint8_t kLcrDlab = 0x80;
inline constexpr uint8_t kLcrBreak = 0x40;
inline constexpr uint8_t kMcrDtr = 0x01;
inline constexpr uint8_t kMcrRts = 0x02;
inline constexpr uint8_t kMcrOut2 = 0x08;  // connects the UART's interrupt output to its IRQ line
inline constexpr uint8_t kLsrDataReady = 0x01;
inline constexpr uint8_t kLsrOverrun = 0x02;
inline constexpr uint8_t kLsrParity = 0x04;
inline constexpr uint8_t kLsrFraming = 0x08;
inline constexpr uint8_t kLsrBreak = 0x10;
inline constexpr uint8_t kLsrThre = 0x20;
inline constexpr uint8_t kLsrTxEmpty = 0x40;
inline constexpr uint8_t kMsrCts = 0x10;
inline constexpr uint8_t kMsrDsr = 0x20;
inline constexpr uint8_t kMsrDcd = 0x80;
inline constexpr uint8_t kIirNonePending = 0x01;
inline constexpr uint8_t kIirFifoBits = 0xC0;
inline constexpr uint8_t kIerReceiveSide = 0x0D;  // received data, line status, modem status
inline constexpr uint8_t kIerAll = 0x0F;          // and transmit-empty
inline constexpr uint8_t kFcrEnable = 0x01;
inline constexpr uint8_t kFcrDetect = 0xC1;  // enable, receive trigger 14
inline constexpr uint8_t kFcrOff = 0x00;
inline constexpr uint8_t kScratchTest = 0xF0;

// The interrupt controllers.
inline constexpr uint16_t kPicMasterMask = 0x21;
inline constexpr uint16_t kPicSlaveMask = 0xA1;
inline constexpr uint16_t kPicMasterCommand = 0x20;
inline constexpr uint16_t kPicSlaveCommand = 0xA0;
inline constexpr uint8_t kPicEndOfInterrupt = 0x20;
inline constexpr uint8_t kPicCascadeBit = 0x04;  // IRQ 2 on the first controller

inline constexpr int32_t kDivisorBase = 115200;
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

void PortSetDefaults(SerialContext& r, uint8_t portNumber, uint16_t base, uint8_t irq, uint8_t vector);
void PortOpen(SerialContext& r, PortRecord*& port, uint8_t portNumber, uint16_t inSize, uint16_t outSize);
void PortOpenConfigured(SerialContext& r, PortRecord*& port, uint8_t portNumber, int32_t baud, uint8_t parity,
                        uint8_t dataBits, uint8_t stopBits, uint16_t inSize, uint16_t outSize,
                        uint16_t options);
void PortClose(SerialContext& r, PortRecord*& port);
void PortSetLineParams(SerialContext& r, PortRecord* port, int32_t baud, uint8_t parity, uint8_t dataBits,
                       uint8_t stopBits);
void PortGetLineParams(SerialContext& r, PortRecord* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits,
                       uint8_t& stopBits, bool fromUart);
void PortSetModemLines(SerialContext& r, PortRecord* port, bool dtr, bool rts);
void PortGetModemLines(SerialContext& r, PortRecord* port, bool& dtr, bool& rts);
void PortEnableIrq(SerialContext& r, PortRecord* port, bool hookVector);
void PortDisableIrq(SerialContext& r, PortRecord* port, bool restoreVector);
void PortSaveUart(SerialContext& r, PortRecord* port, UartSavedState& state);
void PortRestoreUart(SerialContext& r, PortRecord* port, const UartSavedState& state);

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
