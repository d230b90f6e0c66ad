// What ZELKORAN_COM<n> says about the connection behind an emulated port:
// KIND[:ARGS][,OPTION...]. Parsing only; opening the connection is the
// business of the line kinds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/one_line.h"
#include "platform/uart.h"

namespace zk::host {

inline constexpr int kFirstComPort = 1;
inline constexpr int kLastComPort = 8;
inline constexpr const char* kComVariablePrefix = "ZELKORAN_COM";
inline constexpr const char* kDefaultListenHost = "127.0.0.1";

enum class LineKind { TcpListen, Tcp, Fd, Stdio, Pty, Tty, Unix };

struct LineSpec {
  LineKind kind = LineKind::Stdio;
  std::string host;  // tcp-listen, tcp
  uint16_t port = 0;  // tcp-listen (0 = any free port), tcp
  int fd = -1;       // fd
  std::string path;  // pty: the link to make (may be empty); tty: the device; unix: the socket
  bool telnet = false;
  bool utf8 = false;    // the caller's terminal takes and sends UTF-8
  bool utf8in = false;  // the caller types UTF-8 or code page 437 (output as the other options say)
  bool pace = false;
  pc::UartType uart = pc::UartType::U16550A;
  std::optional<uint16_t> base;  // unset: the driver's address for the port
  std::optional<int> irq;        // unset: the driver's IRQ for the port
};

// "ZELKORAN_COM<n>".
std::string ComVariableName(int comPort);

// Parses a value of ZELKORAN_COM<comPort>. On failure returns false and sets
// error to one line naming the variable and what is wrong.
bool ParseLineSpec(int comPort, std::string_view value, LineSpec& out, std::string& error);
// The same grammar for a value from elsewhere (a command-line option): the
// error names source instead of the variable.
bool ParseLineSpecFrom(std::string_view source, std::string_view value, LineSpec& out, std::string& error);

// The driver's standard address and IRQ for COM1 to COM8.
uint16_t DefaultComBase(int comPort);
int DefaultComIrq(int comPort);

}  // namespace zk::host
