// The caller connections behind the PC's serial ports. Each ZELKORAN_COM<n>
// (n = 1 to 8) that is set names the connection for COM<n>; for each, an
// emulated UART is put on the PC's bus at the port's address and wired to
// the connection. An unset variable leaves no UART at that port.
//
// FromEnvironment runs before the door starts: it checks every variable,
// makes every connection that needs no caller to come (and sets up the
// listeners and ptys of those that do), and only then installs the UARTs.
// A listening or pty line waits for its caller when the program first uses
// its port, so a run that never opens it (a local run, another ComPort)
// starts at once. With the door's Signals given, a hang-up signal ends any
// wait for a connection and, later, drops the carrier of every line.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/line/line_spec.h"
#include "host/proc/signals.h"
#include "platform/pc.h"
#include "platform/serial_line.h"
#include "platform/uart.h"

namespace zk::host {

// What a port's UART starts with, as the BBS that handed the call over left
// it: DTR and RTS raised; unpaced lines at 115200 bps, 8 data bits, no
// parity, 1 stop bit (a serial device keeps its own settings).
inline constexpr uint8_t kHandedOverMcr = pc::kMcrDtr | pc::kMcrRts;
inline constexpr uint16_t kHandedOverDivisor = 1;
inline constexpr uint8_t kHandedOverLcr = 0x03;

// Who is told that a line's wait for its caller begins and ends (the
// sysop's consoles, the broker); the wait serves the host loop meanwhile.
struct CallerWait {
  std::function<void(bool waiting)> told;
};

class CallerLines {
 public:
  struct Port {
    int comPort = 0;
    std::string value;  // the variable's text
    LineSpec spec;
    std::unique_ptr<pc::SerialLine> line;
    std::unique_ptr<pc::Uart> uart;
  };

  // nullptr with error set (one line naming the variable) when a variable
  // is malformed or its connection cannot be made. With no variable set,
  // an object without ports.
  static std::unique_ptr<CallerLines> FromEnvironment(pc::Pc& pc, std::string& error,
                                                      Signals* signals = nullptr);
  // Builds ports from values already at hand: values[i] for COM(i+1), empty
  // when unset. The same checks as FromEnvironment.
  static std::unique_ptr<CallerLines> FromValues(pc::Pc& pc, const std::vector<std::string>& values,
                                                 std::string& error, Signals* signals = nullptr);

  ~CallerLines();  // takes the UARTs off the bus, then closes the connections
  CallerLines(const CallerLines&) = delete;
  CallerLines& operator=(const CallerLines&) = delete;

  const std::vector<Port>& ports() const { return ports_; }
  pc::Uart* UartFor(int comPort) const;
  pc::SerialLine* LineFor(int comPort) const;
  // A caller on standard input and output: the sysop's console must keep
  // off them.
  bool CallerOnStdio() const;
  // Set once the consoles are there; good for every wait still to come.
  void set_caller_wait(CallerWait wait) { *callerWait_ = std::move(wait); }
  // Every line loses its carrier (what a hang-up signal does).
  void HangUpAll();
  // What is behind COM<comPort>, for a message: the variable unset, or
  // its value and where its UART sits.
  std::string Describe(int comPort) const;

 private:
  CallerLines(pc::Pc& pc, Signals* signals) : pc_(pc), signals_(signals) {}
  bool Open(const std::vector<std::string>& values, std::string& error);
  // A port that clashes with an earlier one or with the PC's own devices.
  bool CheckPort(const Port& p, const std::vector<Port>& earlier, std::string& error) const;
  void InstallUart(Port& port);

  pc::Pc& pc_;
  Signals* signals_;
  std::vector<Port> ports_;
  std::shared_ptr<CallerWait> callerWait_ = std::make_shared<CallerWait>();
};

}  // namespace zk::host
