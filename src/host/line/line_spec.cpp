/*
 * Turns a comma-separated description into a LineSpec, working from left to right: the first part
 * picks the kind and its arguments, and each later part sets one option. The first error stops the
 * parse, with a message that starts with the source's name. Fields are written as they are read,
 * so a failed parse can leave the result partly filled and callers must look at the return value
 * first. Nothing here checks that a host, device or descriptor exists.
 */
#include "host/line/line_spec.h"

#include <charconv>
#include <vector>

#include "platform/com_ports.h"

namespace zk::host {

namespace {

constexpr uint16_t kLowestBase = 0x100;   // below: the motherboard's own devices
// The last of the eight registers is then at 0xFFF8 + 7 = 0xFFFF, the top of the 16-bit range.
constexpr uint16_t kHighestBase = 0xFFF8;  // eight registers must fit
constexpr int kLowestIrq = 2;
constexpr int kHighestIrq = 15;

// Empty parts are kept, so "a,,b" gives three parts and an empty string gives one; Parse relies on
// that when it takes parts[0]. The views point into the caller's text and must not outlive it.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// A whole decimal number in [lo, hi].
bool ParseDecimal(std::string_view s, long lo, long hi, long& out) {
  if (s.empty()) return false;
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  // Trailing characters and numbers too large for a long fail here as well, and out keeps its old
  // value.
  if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

// 0x-prefixed hexadecimal or plain decimal.
bool ParseAddress(std::string_view s, long& out) {
  int radix = 10;
  // "0x3F8" is read as 3F8 in base 16, giving 1016. A bare "0x" is too short for this branch and
  // fails as decimal at the "x".
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  }
  if (s.empty()) return false;
  long v = 0;
  // from_chars accepts a minus sign, so "-5" gets through; the caller's range check has to refuse
  // it.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, radix);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  out = v;
  return true;
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Serves a single parse: it writes through references to the caller's spec and error, which must
// outlive it.
class Parser {
 public:
  Parser(std::string_view source, LineSpec& out, std::string& error) : var_(source), out_(out), error_(error) {}

  bool Parse(std::string_view value) {
    std::vector<std::string_view> parts = Split(value, ',');
    std::string_view head = parts[0];
    // Only the first colon ends the kind: "tcp:[::1]:23" gives "tcp" and the arguments "[::1]:23".
    std::size_t colon = head.find(':');
    std::string_view kind = head.substr(0, colon);
    // Unset means no colon at all, which tells "pty" (no link wanted) from "pty:" (an empty name,
    // refused).
    std::optional<std::string_view> args;
    if (colon != std::string_view::npos) args = head.substr(colon + 1);
    if (!ParseKind(kind, args)) return false;
    for (std::size_t i = 1; i < parts.size(); ++i)
      if (!ParseOption(parts[i])) return false;
    return true;
  }

 private:
  bool Fail(const std::string& what) {
    error_ = var_ + ": " + what;
    return false;
  }

  bool ParsePort(std::string_view s, long lowest) {
    long v = 0;
    if (!ParseDecimal(s, lowest, 65535, v))
      return Fail("bad TCP port " + Quoted(s) + " (" + std::to_string(lowest) + " to 65535)");
    out_.port = static_cast<uint16_t>(v);
    return true;
  }

  // HOST:PORT, where HOST may be a bracketed IPv6 address.
  bool ParseHostPort(std::string_view s, long lowestPort) {
    // The last colon starts the port, since an IPv6 address has colons of its own: "[::1]:23"
    // gives host "::1" and port 23.
    std::size_t colon = s.rfind(':');
    if (colon == std::string_view::npos) return Fail("missing TCP port in " + Quoted(s));
    std::string_view host = s.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return Fail("missing host in " + Quoted(s));
    out_.host = std::string(host);
    return ParsePort(s.substr(colon + 1), lowestPort);
  }

  bool ParseKind(std::string_view kind, std::optional<std::string_view> args) {
    if (kind == "tcp-listen") {
      out_.kind = LineKind::TcpListen;
      if (!args || args->empty()) return Fail("tcp-listen needs a port: tcp-listen:[HOST:]PORT");
      // Without a colon the argument is a port alone, so "tcp-listen:2323" listens on the default
      // host. Port 0 is allowed here but not for tcp, which needs a real port to connect to.
      if (args->find(':') == std::string_view::npos) {
        out_.host = kDefaultListenHost;
        return ParsePort(*args, 0);
      }
      return ParseHostPort(*args, 0);
    }
    if (kind == "tcp") {
      out_.kind = LineKind::Tcp;
      if (!args || args->empty()) return Fail("tcp needs a host and port: tcp:HOST:PORT");
      return ParseHostPort(*args, 1);
    }
    if (kind == "fd") {
      out_.kind = LineKind::Fd;
      long v = 0;
      if (!args || !ParseDecimal(*args, 0, 1 << 20, v))
        return Fail("fd needs a descriptor number: fd:N");
      out_.fd = static_cast<int>(v);
      return true;
    }
    if (kind == "stdio") {
      out_.kind = LineKind::Stdio;
      if (args) return Fail("stdio takes no arguments");
      return true;
    }
    if (kind == "pty") {
      out_.kind = LineKind::Pty;
      if (args) {
        if (args->empty()) return Fail("pty link name is empty: pty[:LINK]");
        out_.path = std::string(*args);
      }
      return true;
    }
    if (kind == "tty") {
      out_.kind = LineKind::Tty;
      if (!args || args->empty()) return Fail("tty needs a device: tty:DEVICE");
      out_.path = std::string(*args);
      return true;
    }
    if (kind == "unix") {
      out_.kind = LineKind::Unix;
      if (!args || args->empty()) return Fail("unix needs a socket path: unix:PATH");
      out_.path = std::string(*args);
      return true;
    }
    if (kind.empty()) return Fail("no connection kind given");
    return Fail("unknown connection kind " + Quoted(kind) + " (tcp-listen, tcp, fd, stdio, pty, tty or unix)");
  }

  bool ParseOption(std::string_view opt) {
    std::size_t eq = opt.find('=');
    std::string_view name = opt.substr(0, eq);
    // An option without "=" gets an empty value, so "irq" and "irq=" fail alike in the number
    // check.
    std::string_view value = eq == std::string_view::npos ? std::string_view() : opt.substr(eq + 1);
    bool hasValue = eq != std::string_view::npos;
    // The conditional below yields the chosen member itself, so the assignment sets that one flag;
    // giving a flag twice changes nothing.
    if (name == "telnet" || name == "utf8" || name == "utf8in" || name == "pace") {
      if (hasValue) return Fail("option " + Quoted(name) + " takes no value");
      (name == "telnet" ? out_.telnet : name == "utf8" ? out_.utf8 : name == "utf8in" ? out_.utf8in : out_.pace) =
          true;
      return true;
    }
    if (name == "uart") {
      std::optional<pc::UartType> type = pc::UartTypeFromName(value);
      if (!type) return Fail("bad UART type " + Quoted(value) + " (8250, 16450, 16550 or 16550a)");
      out_.uart = *type;
      return true;
    }
    if (name == "base") {
      long v = 0;
      // The range is checked before the cast to 16 bits, which would otherwise turn 0x103F8 into
      // 0x3F8.
      if (!ParseAddress(value, v) || v < kLowestBase || v > kHighestBase)
        return Fail("bad base address " + Quoted(value) + " (0x100 to 0xFFF8)");
      out_.base = static_cast<uint16_t>(v);
      return true;
    }
    if (name == "irq") {
      long v = 0;
      if (!ParseDecimal(value, kLowestIrq, kHighestIrq, v))
        return Fail("bad IRQ " + Quoted(value) + " (2 to 15)");
      // A repeated option overwrites the earlier one: "irq=3,irq=5" ends with 5.
      out_.irq = static_cast<int>(v);
      return true;
    }
    // Reached by a doubled or trailing comma, as in "stdio,".
    if (opt.empty()) return Fail("empty option");
    return Fail("unknown option " + Quoted(opt) + " (telnet, utf8, utf8in, pace, uart=, base=, irq=)");
  }

  std::string var_;
  LineSpec& out_;
  std::string& error_;
};

}  // namespace

std::string ComVariableName(int comPort) { return kComVariablePrefix + std::to_string(comPort); }

bool ParseLineSpec(int comPort, std::string_view value, LineSpec& out, std::string& error) {
  return ParseLineSpecFrom(ComVariableName(comPort), value, out, error);
}

bool ParseLineSpecFrom(std::string_view source, std::string_view value, LineSpec& out, std::string& error) {
  // Starts from the defaults, so nothing from an earlier parse into the same spec survives.
  out = LineSpec{};
  if (Parser(source, out, error).Parse(value)) return true;
  // The message may quote the input, line breaks included, but callers are promised one line.
  error = OneLine(error);
  return false;
}

// The PC's ports as they stand at start (the standard set for COM3 and COM4).
uint16_t DefaultComBase(int comPort) { return pc::kComBases.at(static_cast<std::size_t>(comPort - 1)); }
// Ports count from 1 and the table from 0, so COM4 reads entry 3.
int DefaultComIrq(int comPort) { return pc::kComIrqs.at(static_cast<std::size_t>(comPort - 1)); }

}  // namespace zk::host
