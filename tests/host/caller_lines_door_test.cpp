// The door's own path over a real connection: SendRemote through the serial
// layer, the UART and a caller line on a socket, and the key loop noticing a
// caller who hangs up.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "host/line/caller_lines.h"
#include "host/line/line_stream.h"
#include "serial/port_layer.h"
#include "serial/uart_driver.h"
#include "support/run_fixture.h"
#include "term/key_loop.h"
#include "term/output.h"

namespace zk {
namespace {

// A run whose caller's port sits on a caller line over a socketpair.
struct SocketRun {
  explicit SocketRun(const std::string& options = "") {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    far = sv[1];
    std::vector<std::string> values(8);
    values[0] = "fd:" + std::to_string(sv[0]) + options;
    std::string err;
    lines = host::CallerLines::FromValues(f.pc(), values, err);
    EXPECT_TRUE(lines) << err;
    Run& r = f.run();
    SerialLayerInit(r);
    UartDriverInit(r);
    PortOpen(r, r.door.CallerPort, 0, 1000, 1000);
    EXPECT_NE(r.door.CallerPort, nullptr);
    f.info().SetLocalMode(0);
  }
  ~SocketRun() {
    if (far >= 0) close(far);
    for (PortRecord*& p : f.run().serial.PortSlots)
      if (p) uart::PortClose(f.run(), p);
  }
  // Host time passes: the line's next round of I/O is due.
  void Later() {
    f.clock().AdvanceNs(host::StreamLine::kFlushDelayNs);
    for (int i = 0; i < 4; ++i) f.pc().Service();
  }
  std::string Received() {
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = recv(far, buf, sizeof buf, MSG_DONTWAIT)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    return got;
  }

  test::RunFixture f;
  int far = -1;
  std::unique_ptr<host::CallerLines> lines;
};

TEST(CallerLinesDoor, SendRemoteArrivesAtTheSocketByteForByte) {
  SocketRun s;
  std::string all;
  for (int i = 1; i < 256; ++i) all.push_back(static_cast<char>(i));
  SendRemote(s.f.run(), Text(all));
  s.Later();
  std::string expected = all;
  expected.replace(7, 1, "\b \b");  // the output pipeline's erase for backspace
  EXPECT_EQ(s.Received(), expected);
}

TEST(CallerLinesDoor, TelnetAndUtf8StagesApplyToTheDoorsOutput) {
  SocketRun s(",utf8,telnet");
  s.Later();
  s.Received();  // the negotiation
  SendRemote(s.f.run(), Text("\xDB\xFF!"));
  s.Later();
  EXPECT_EQ(s.Received(), "\xE2\x96\x88\xC2\xA0!");  // full block, no-break space
}

TEST(CallerLinesDoor, CallerHangingUpIsSeenOnTheNextKeyLoopPass) {
  SocketRun s;
  s.f.info().SetSecondsLeft(1000);
  EXPECT_EQ(GetKey(s.f.run()), 0);
  close(s.far);
  s.far = -1;
  // The machine's host work between two passes finds the end of the
  // connection; the UART raises the modem-status change.
  s.f.clock().AdvanceNs(host::StreamLine::kFlushDelayNs);
  s.f.pc().Service();
  try {
    GetKey(s.f.run());
    FAIL() << "the pass after the hang-up returned";
  } catch (const pc::ProgramHalt& h) {
    EXPECT_EQ(h.code, 0);
  }
  EXPECT_EQ(s.f.run().door.DoorInfo.CarrierLost(), 1);
}

}  // namespace
}  // namespace zk
