#include "door/caller_port.h"

#include <string>

#include "platform/text.h"
#include "platform/uart.h"
#include "platform/text_ops.h"
#include "serial/port_layer.h"
#include "serial/uart_service.h"

namespace zk {

namespace {

// One line on the local console, and the end of the run.
[[noreturn]] void PortNotOpened(TermContext& r, uint16_t code) {
  Text line = "\xFE Failed to open port: ";
  line += IntToStr(code);
  r.pc.console().WriteLn(line.view());
  // The report says which port it was and what the host has behind it.
  const int com = r.door.DoorConfig.ComPort();
  std::string report(line.view());
  report += " (COM" + std::to_string(com);
  const std::string behind = r.pc.DescribeComPort(com);
  report += behind.empty() ? std::string(")") : ": " + behind + ")";
  r.pc.Report(report);
  r.pc.Halt(0);
}

bool ComPortValid(TermContext& r) {
  uint8_t com = r.door.DoorConfig.ComPort();
  return com >= kFirstComPort && com <= kLastComPort;
}

uint8_t PortNumber(TermContext& r) { return static_cast<uint8_t>(r.door.DoorConfig.ComPort() - 1); }

// The caller's modem is strapped for RTS/CTS: it sends only while RTS is
// raised and holds CTS low while it has no room (every connection but a
// serial device, which keeps the flow control it was set up with).
bool LineFlowControlled(TermContext& r) {
  const auto* uart = dynamic_cast<const pc::Uart*>(r.pc.bus().DeviceAt(r.door.CallerPort->base));
  return uart && uart->lineFlowControlled();
}

}  // namespace

void SetUpCallerPort(TermContext& r) {
  // The serial layer's tables hold port numbers 0 to 7 only: any other
  // ComPort names a port that cannot be opened.
  if (!ComPortValid(r)) PortNotOpened(r, kPortNoUart);
  const ConfigRecord& cfg = r.door.DoorConfig;
  const uint8_t portNumber = PortNumber(r);
  PortSetDefaults(r, portNumber, static_cast<uint16_t>(StrToInt(cfg.ComBase())), cfg.ComIrq(),
                  static_cast<uint8_t>(StrToInt(cfg.ComVector())));
  PortOpen(r, r.door.CallerPort, portNumber, kSetUpInRing, kSetUpOutRing);
  if (r.serialContext.serial.PortError != kPortOk) PortNotOpened(r, r.serialContext.serial.PortError);
  ReadyPort(r);
  OpenPort(r);
}

void ReadyPort(TermContext& r) {
  PortRecord* port = r.door.CallerPort;
  PortClearOptions(r, port, kKeepLineOptions);
  PortSetDtr(r, port, true);
  PortSetRts(r, port, true);
}

void OpenPort(TermContext& r) {
  if (!ComPortValid(r)) PortNotOpened(r, kPortNoUart);
  if (r.door.CallerPort) PortClose(r, r.door.CallerPort);
  PortOpen(r, r.door.CallerPort, PortNumber(r), kCallerInRing, kCallerOutRing);
  if (r.serialContext.serial.PortError != kPortOk) PortNotOpened(r, r.serialContext.serial.PortError);
  // A speed of 0 keeps the line as the BBS left it; one out of range is
  // refused by the layer and the door carries on the same way.
  PortSetLineParams(r, r.door.CallerPort, r.door.DoorInfo.BaudRate(), 0, 8, 1);
  ReadyPort(r);
  if (LineFlowControlled(r))
    PortSetHardwareFlow(r, r.door.CallerPort, true, kCallerFlowStopAt, kCallerFlowResumeAt,
                        kFlowThrottleRts | kFlowWatchCts);
}

void ReleaseCallerPort(TermContext& r) {
  if (!r.door.CallerPort) return;
  PortDrainWhileMoving(r, r.door.CallerPort, kReleaseDrainTicks, kClosingDrainLimitTicks);
  // The caller's modem is left free to send, as the BBS expects to find it.
  PortSetRts(r, r.door.CallerPort, true);
  PortClose(r, r.door.CallerPort);
}

}  // namespace zk
