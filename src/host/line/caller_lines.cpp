#include "host/line/caller_lines.h"

#include <cstdio>

#include "host/cp437/cp437.h"
#include "host/line/line_answer.h"
#include "host/line/line_fd.h"
#include "host/line/line_pty.h"
#include "host/line/line_stream.h"
#include "host/line/line_tcp.h"
#include "host/line/line_tty.h"
#include "host/line/line_unix.h"
#include "host/line/line_wait.h"
#include "host/line/telnet_filter.h"
#include "host/line/utf8_filter.h"

namespace zk::host {

namespace {

std::string Hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// What a connection occupies, so that two ports cannot share one.
std::string ResourceKey(const LineSpec& s) {
  switch (s.kind) {
    case LineKind::Stdio: return "standard input and output";
    case LineKind::Fd: return "descriptor " + std::to_string(s.fd);
    case LineKind::Tty: return "device " + s.path;
    case LineKind::Pty: return s.path.empty() ? "" : "link " + s.path;
    case LineKind::TcpListen: return s.port == 0 ? "" : "listening address " + HostPort(s.host, s.port);
    case LineKind::Tcp: return "";
    case LineKind::Unix: return "";
  }
  return "";
}

// What a line kind works with while it opens: the clock, the signals, the
// trace, the host loop, and the door's messages for its notices.
LineContext LineContextFor(pc::Pc& pc, int comPort, Signals* signals) {
  LineContext ctx{pc.clock(), comPort, signals, &pc.trace()};
  ctx.loop = &pc.loop();
  ctx.report = [&pc](const std::string& line) { pc.Report(line); };
  return ctx;
}

// A connection being made: either ready, or still to be waited for.
struct Opening {
  std::unique_ptr<pc::SerialLine> line;
  std::unique_ptr<CallerListener> listener;
  std::unique_ptr<PtyLine> pty;
};

bool StartOpening(const LineSpec& spec, LineContext& ctx, Opening& o, std::string& error) {
  switch (spec.kind) {
    case LineKind::TcpListen: o.listener = ListenForCaller(spec, ctx, error); return o.listener != nullptr;
    case LineKind::Tcp: o.line = ConnectToCaller(spec, ctx, error); break;
    case LineKind::Fd: o.line = OpenInheritedFd(spec, ctx, error); break;
    case LineKind::Stdio: o.line = OpenStdio(spec, ctx, error); break;
    case LineKind::Pty: o.pty = OpenPty(spec, ctx, error); return o.pty != nullptr;
    case LineKind::Tty: o.line = OpenTty(spec, ctx, error); break;
    case LineKind::Unix: o.line = ConnectToUnixSocket(spec, ctx, error); break;
  }
  return o.line != nullptr;
}

bool FinishOpening(LineContext& ctx, Opening& o, std::string& error) {
  if (o.listener) {
    o.line = o.listener->Accept(ctx, error);
    o.listener.reset();
  } else if (o.pty) {
    o.line = WaitForTerminal(std::move(o.pty), ctx);
  }
  return o.line != nullptr;
}

// A stream line's filters, in the order bytes from the UART pass them: the
// character conversion first, the protocol last, next to the wire; then
// the connection is up.
void StartStream(pc::SerialLine* line, const LineSpec& spec) {
  auto* stream = dynamic_cast<StreamLine*>(line);
  if (!stream) return;
  if (spec.utf8 || spec.utf8in)
    stream->AddFilter(std::make_unique<Utf8Filter>(spec.utf8 ? Utf8Filter::Out::Utf8 : Utf8Filter::Out::Cp437,
                                                   spec.utf8in ? Utf8Filter::In::Mixed : Utf8Filter::In::Utf8));
  if (spec.telnet) stream->AddFilter(std::make_unique<TelnetFilter>());
  stream->Start();
}

// The line of a listener or a pty: the wait for the caller comes when the
// program opens the port. A wait that fails leaves a line without carrier.
std::unique_ptr<pc::SerialLine> AnswerWhenOpened(const LineContext& ctx, const LineSpec& spec, Opening o,
                                                 std::shared_ptr<CallerWait> company) {
  auto pending = std::make_shared<Opening>(std::move(o));
  return std::make_unique<AnsweringLine>([ctx, spec, pending, company]() -> std::unique_ptr<pc::SerialLine> {
    LineContext c = ctx;
    std::string why;
    if (company->told) company->told(true);
    const bool opened = FinishOpening(c, *pending, why);
    if (company->told) company->told(false);
    if (!opened) {
      Notice(c, why);
      return std::make_unique<NoCarrierLine>();
    }
    StartStream(pending->line.get(), spec);
    return std::move(pending->line);
  });
}

// The connection behind a port's line, once there is one.
pc::SerialLine* Connection(pc::SerialLine* line) {
  auto* answering = dynamic_cast<AnsweringLine*>(line);
  return answering ? answering->connection() : line;
}

}  // namespace

std::unique_ptr<CallerLines> CallerLines::FromEnvironment(pc::Pc& pc, std::string& error, Signals* signals) {
  std::vector<std::string> values;
  for (int n = kFirstComPort; n <= kLastComPort; ++n) values.push_back(pc.GetEnv(ComVariableName(n)));
  return FromValues(pc, values, error, signals);
}

std::unique_ptr<CallerLines> CallerLines::FromValues(pc::Pc& pc, const std::vector<std::string>& values,
                                                     std::string& error, Signals* signals) {
  std::unique_ptr<CallerLines> lines(new CallerLines(pc, signals));
  // The trace's text column shows the caller's bytes as the PC's glyphs.
  pc.trace().set_glyphs(&AppendCp437AsUtf8);
  if (lines->Open(values, error)) {
    pc.set_port_describer([](void* ctx, int comPort) { return static_cast<CallerLines*>(ctx)->Describe(comPort); },
                          lines.get());
    return lines;
  }
  error = OneLine(error);
  return nullptr;
}

bool CallerLines::CheckPort(const Port& p, const std::vector<Port>& earlier, std::string& error) const {
  const std::string var = ComVariableName(p.comPort);
  const int base = p.spec.base.value_or(DefaultComBase(p.comPort));
  for (const Port& q : earlier) {
    const int other = q.spec.base.value_or(DefaultComBase(q.comPort));
    if (base < other + pc::kUartPortCount && other < base + pc::kUartPortCount) {
      error = var + ": base address " + Hex(base) + " overlaps the UART of " + ComVariableName(q.comPort);
      return false;
    }
  }
  for (int a = base; a < base + pc::kUartPortCount; ++a)
    if (pc_.bus().DeviceAt(static_cast<uint16_t>(a))) {
      error = var + ": base address " + Hex(base) + " overlaps another device at " + Hex(a);
      return false;
    }
  const std::string key = ResourceKey(p.spec);
  if (key.empty()) return true;
  for (const Port& q : earlier)
    if (ResourceKey(q.spec) == key) {
      error = var + ": " + key + " already serves " + ComVariableName(q.comPort);
      return false;
    }
  return true;
}

bool CallerLines::Open(const std::vector<std::string>& values, std::string& error) {
  // Every variable is checked before any connection is made or waited for.
  std::vector<Port> ports;
  for (int n = kFirstComPort; n <= kLastComPort && n <= static_cast<int>(values.size()); ++n) {
    const std::string& value = values[static_cast<std::size_t>(n - 1)];
    if (value.empty()) continue;
    Port p;
    p.comPort = n;
    p.value = value;
    if (!ParseLineSpec(n, value, p.spec, error) || !CheckPort(p, ports, error)) return false;
    ports.push_back(std::move(p));
  }
  if (ports.empty()) return true;

  // From here on a hang-up signal ends any wait and, later, the call.
  Signals* signals = signals_ && signals_->ok() ? signals_ : nullptr;
  if (signals) signals->set_on_hang_up([this] { HangUpAll(); });

  // Connections that need no waiting are made first, and listeners and
  // ptys set up, so that a fault shows before anything waits for a caller.
  std::vector<Opening> openings(ports.size());
  for (std::size_t i = 0; i < ports.size(); ++i) {
    LineContext ctx = LineContextFor(pc_, ports[i].comPort, signals);
    std::string why;
    if (!StartOpening(ports[i].spec, ctx, openings[i], why)) {
      error = ComVariableName(ports[i].comPort) + ": " + why;
      return false;
    }
  }
  // A caller who is yet to connect is waited for when the port is opened.
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (openings[i].line) {
      ports[i].line = std::move(openings[i].line);
      StartStream(ports[i].line.get(), ports[i].spec);
    } else {
      LineContext ctx = LineContextFor(pc_, ports[i].comPort, signals);
      ports[i].line = AnswerWhenOpened(ctx, ports[i].spec, std::move(openings[i]), callerWait_);
    }
    InstallUart(ports[i]);
  }
  ports_ = std::move(ports);
  return true;
}

void CallerLines::InstallUart(Port& p) {
  uint16_t base = p.spec.base.value_or(DefaultComBase(p.comPort));
  int irq = p.spec.irq.value_or(DefaultComIrq(p.comPort));
  p.uart = std::make_unique<pc::Uart>(pc_, p.spec.uart, base, irq);
  p.uart->set_trace_name("COM" + std::to_string(p.comPort));
  // The UART as the BBS leaves it, set before the line is attached so that
  // the connection never sees DTR drop or a speed it did not have.
  uint16_t divisor = kHandedOverDivisor;
  uint8_t lcr = kHandedOverLcr;
  if (auto* tty = dynamic_cast<TtyLine*>(p.line.get())) {
    uint32_t baud = 0;
    if (tty->DeviceSettings(baud, lcr)) divisor = static_cast<uint16_t>(pc::kUartDivisorBase / baud);
    if (divisor == 0) divisor = 1;
  }
  pc::Uart& u = *p.uart;
  u.Out(base + pc::kUartLcr, pc::kLcrDlab);
  u.Out(base + pc::kUartDll, static_cast<uint8_t>(divisor & 0xFF));
  u.Out(base + pc::kUartDlm, static_cast<uint8_t>(divisor >> 8));
  u.Out(base + pc::kUartLcr, lcr);
  u.Out(base + pc::kUartMcr, kHandedOverMcr);
  u.Attach(p.line.get());
  u.set_paced(p.spec.pace);
  u.Install();
}

CallerLines::~CallerLines() {
  for (Port& p : ports_) {
    // What a paced transmitter still holds goes out, as the chip would go on
    // sending after the program has ended.
    p.uart->set_paced(false);
    p.uart.reset();
  }
  ports_.clear();
  if (signals_) signals_->set_on_hang_up(nullptr);
  pc_.set_port_describer(nullptr, nullptr);
}

std::string CallerLines::Describe(int comPort) const {
  if (comPort < kFirstComPort || comPort > kLastComPort)
    return "no such port; " + ComVariableName(kFirstComPort) + " to " + ComVariableName(kLastComPort) + " set ports 1 to 8";
  for (const Port& p : ports_)
    if (p.comPort == comPort) {
      const int base = p.spec.base.value_or(DefaultComBase(comPort));
      const int irq = p.spec.irq.value_or(DefaultComIrq(comPort));
      return ComVariableName(comPort) + "=" + OneLine(p.value) + ", its UART at " + Hex(static_cast<unsigned>(base)) +
             " IRQ " + std::to_string(irq);
    }
  return ComVariableName(comPort) + " is unset, so no UART answers there";
}

pc::Uart* CallerLines::UartFor(int comPort) const {
  for (const Port& p : ports_)
    if (p.comPort == comPort) return p.uart.get();
  return nullptr;
}

pc::SerialLine* CallerLines::LineFor(int comPort) const {
  for (const Port& p : ports_)
    if (p.comPort == comPort) return p.line.get();
  return nullptr;
}

bool CallerLines::CallerOnStdio() const {
  for (const Port& p : ports_)
    if (p.spec.kind == LineKind::Stdio) return true;
  return false;
}

void CallerLines::HangUpAll() {
  for (Port& p : ports_)
    if (auto* stream = dynamic_cast<StreamLine*>(Connection(p.line.get()))) stream->HangUp();
}

}  // namespace zk::host
