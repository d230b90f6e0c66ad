/*
 * Checks the parser that turns a value such as "tcp:[::1]:23,telnet,utf8" into a LineSpec. One
 * test reads back the fields of accepted values; the other feeds wrong values and compares the
 * whole error text. The number handed to ParseLineSpec ends up in the variable name that opens the
 * message, while ParseLineSpecFrom is given that name directly.
 */
#include <gtest/gtest.h>

#include "host/line/line_spec.h"

namespace zk::host {
namespace {

TEST(LineSpecTest, AcceptsEveryKindAndOption) {
  // The same spec serves each call in this test, so a field left over from an earlier value would
  // show. The fd value sets uart, base and irq, and the plain stdio value after it must bring back
  // 16550A and no base or irq.
  LineSpec s;
  std::string err;

  ASSERT_TRUE(ParseLineSpec(1, "tcp-listen:2323", s, err)) << err;
  EXPECT_EQ(s.kind, LineKind::TcpListen);
  EXPECT_EQ(s.host, "127.0.0.1");  // beyond this machine only when told
  EXPECT_EQ(s.port, 2323);

  // Port 0 is accepted for listening, where the system picks a free port; the table of wrong
  // values below has it refused for an outgoing tcp connection.
  ASSERT_TRUE(ParseLineSpec(1, "tcp-listen:0.0.0.0:0", s, err)) << err;
  EXPECT_EQ(s.host, "0.0.0.0");
  EXPECT_EQ(s.port, 0);

  // The brackets keep the colons of the IPv6 address apart from the one before the port, and they
  // are not part of the host that comes back.
  ASSERT_TRUE(ParseLineSpec(2, "tcp:[::1]:23,telnet,utf8", s, err)) << err;
  EXPECT_EQ(s.kind, LineKind::Tcp);
  EXPECT_EQ(s.host, "::1");
  EXPECT_EQ(s.port, 23);
  EXPECT_TRUE(s.telnet);
  EXPECT_TRUE(s.utf8);
  EXPECT_FALSE(s.pace);

  ASSERT_TRUE(ParseLineSpec(3, "fd:5,pace,uart=16450,base=0x2E8,irq=5", s, err)) << err;
  EXPECT_EQ(s.kind, LineKind::Fd);
  EXPECT_EQ(s.fd, 5);
  EXPECT_TRUE(s.pace);
  EXPECT_EQ(s.uart, pc::UartType::U16450);
  EXPECT_EQ(s.base, 0x2E8);
  EXPECT_EQ(s.irq, 5);

  ASSERT_TRUE(ParseLineSpec(1, "stdio", s, err)) << err;
  EXPECT_EQ(s.kind, LineKind::Stdio);
  EXPECT_EQ(s.uart, pc::UartType::U16550A);
  EXPECT_FALSE(s.base.has_value());
  EXPECT_FALSE(s.irq.has_value());

  ASSERT_TRUE(ParseLineSpec(1, "pty", s, err)) << err;
  EXPECT_EQ(s.kind, LineKind::Pty);
  EXPECT_EQ(s.path, "");
  ASSERT_TRUE(ParseLineSpec(1, "pty:/tmp/door-com1,uart=8250", s, err)) << err;
  EXPECT_EQ(s.path, "/tmp/door-com1");
  EXPECT_EQ(s.uart, pc::UartType::U8250);

  // A base without 0x is read as decimal: 1000 is 3E8h.
  ASSERT_TRUE(ParseLineSpec(8, "tty:/dev/ttyS1,base=1000", s, err)) << err;
  EXPECT_EQ(s.kind, LineKind::Tty);
  EXPECT_EQ(s.path, "/dev/ttyS1");
  EXPECT_EQ(s.base, 1000);

  ASSERT_TRUE(ParseLineSpec(1, "unix:/run/bbs/node1.sock,telnet", s, err)) << err;
  EXPECT_EQ(s.kind, LineKind::Unix);
  EXPECT_EQ(s.path, "/run/bbs/node1.sock");
  EXPECT_TRUE(s.telnet);
  EXPECT_FALSE(s.utf8in);

  ASSERT_TRUE(ParseLineSpec(1, "stdio,utf8in", s, err)) << err;
  EXPECT_TRUE(s.utf8in);
  EXPECT_FALSE(s.utf8);
}

TEST(LineSpecTest, RefusesMalformedValuesWithOneLineNamingTheVariable) {
  struct Case {
    int com;
    const char* value;
    const char* error;
  };
  // Ranges are tried one step outside their limits: port 65536, base 0xFF and 0xFFF9, IRQ 1 and
  // 16. The highest base is 0xFFF8 because the eight registers of a UART then end exactly at
  // 0xFFFF. The option with a line feed in it must come back escaped as \x0A, which keeps the
  // message on one line.
  const Case cases[] = {
      {1, "serial:/dev/x",
       "ZELKORAN_COM1: unknown connection kind \"serial\" (tcp-listen, tcp, fd, stdio, pty, tty or unix)"},
      {1, ",telnet", "ZELKORAN_COM1: no connection kind given"},
      {2, "tcp-listen", "ZELKORAN_COM2: tcp-listen needs a port: tcp-listen:[HOST:]PORT"},
      {2, "tcp-listen:65536", "ZELKORAN_COM2: bad TCP port \"65536\" (0 to 65535)"},
      {2, "tcp-listen:localhost:23x", "ZELKORAN_COM2: bad TCP port \"23x\" (0 to 65535)"},
      {3, "tcp:example.org", "ZELKORAN_COM3: missing TCP port in \"example.org\""},
      {3, "tcp::23", "ZELKORAN_COM3: missing host in \":23\""},
      {3, "tcp:host:0", "ZELKORAN_COM3: bad TCP port \"0\" (1 to 65535)"},
      {3, "tcp:host:-1", "ZELKORAN_COM3: bad TCP port \"-1\" (1 to 65535)"},
      {4, "fd", "ZELKORAN_COM4: fd needs a descriptor number: fd:N"},
      {4, "fd:three", "ZELKORAN_COM4: fd needs a descriptor number: fd:N"},
      {5, "stdio:x", "ZELKORAN_COM5: stdio takes no arguments"},
      {6, "pty:", "ZELKORAN_COM6: pty link name is empty: pty[:LINK]"},
      {7, "tty", "ZELKORAN_COM7: tty needs a device: tty:DEVICE"},
      {7, "tty:", "ZELKORAN_COM7: tty needs a device: tty:DEVICE"},
      {7, "unix", "ZELKORAN_COM7: unix needs a socket path: unix:PATH"},
      {8, "stdio,fa\nst",
       "ZELKORAN_COM8: unknown option \"fa\\x0Ast\" (telnet, utf8, utf8in, pace, uart=, base=, irq=)"},
      {8, "stdio,fast",
       "ZELKORAN_COM8: unknown option \"fast\" (telnet, utf8, utf8in, pace, uart=, base=, irq=)"},
      {8, "stdio,", "ZELKORAN_COM8: empty option"},
      {8, "stdio,telnet=1", "ZELKORAN_COM8: option \"telnet\" takes no value"},
      {1, "stdio,uart=16650", "ZELKORAN_COM1: bad UART type \"16650\" (8250, 16450, 16550 or 16550a)"},
      {1, "stdio,uart", "ZELKORAN_COM1: bad UART type \"\" (8250, 16450, 16550 or 16550a)"},
      {1, "stdio,base=0x3G8", "ZELKORAN_COM1: bad base address \"0x3G8\" (0x100 to 0xFFF8)"},
      {1, "stdio,base=0xFF", "ZELKORAN_COM1: bad base address \"0xFF\" (0x100 to 0xFFF8)"},
      {1, "stdio,base=0xFFF9", "ZELKORAN_COM1: bad base address \"0xFFF9\" (0x100 to 0xFFF8)"},
      {1, "stdio,irq=1", "ZELKORAN_COM1: bad IRQ \"1\" (2 to 15)"},
      {1, "stdio,irq=16", "ZELKORAN_COM1: bad IRQ \"16\" (2 to 15)"},
  };
  // Spec and message are new for each row, so text left by an earlier row cannot satisfy the
  // comparison.
  for (const Case& c : cases) {
    LineSpec s;
    std::string err;
    EXPECT_FALSE(ParseLineSpec(c.com, c.value, s, err)) << c.value;
    EXPECT_EQ(err, c.error) << c.value;
  }
  // A value from the command line names the option.
  LineSpec s;
  std::string err;
  EXPECT_FALSE(ParseLineSpecFrom("--line", "fd:%H", s, err));
  EXPECT_EQ(err, "--line: fd needs a descriptor number: fd:N");
}

}  // namespace
}  // namespace zk::host
