/*
 * Drives the COM ports as a program in the PC would, through port reads and writes, and watches
 * the other end of a socketpair. Bytes go from Out through the UART and the line to far_, and back
 * the same way, with Serve moving the clock and running the PC's host side in between. Other cases
 * cover bytes still unsent at closing, a signal that drops carrier, and values that must be
 * refused without leaving a UART behind.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "host/line/caller_lines.h"
#include "host/line/line_stream.h"
#include "platform/manual_pc.h"

namespace zk::host {
namespace {

// Builds the eight values for COM1 to COM8, with COM n at index n - 1: {2, "stdio"} fills v[1]. A
// number outside 1 to 8 would index outside the vector.
std::vector<std::string> Values(std::initializer_list<std::pair<int, std::string>> set) {
  std::vector<std::string> v(8);
  for (auto& [n, value] : set) v[static_cast<std::size_t>(n - 1)] = value;
  return v;
}

class CallerLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    near_ = sv[0];
    far_ = sv[1];
  }
  void TearDown() override {
    // A test that closes far_ itself sets it to -1, so the descriptor is not closed a second time
    // here.
    if (far_ >= 0) close(far_);
  }
  // Time passes and the PC serves its host side.
  void Serve() {
    // The flush delay must pass first, because a line holds back a small amount of output until
    // then and far_ would find nothing to read.
    pc_.manualClock()->AdvanceNs(StreamLine::kFlushDelayNs);
    pc_.Service();
  }

  // The PC is a member while the lines are locals of each test, so the lines are destroyed first
  // and the PC is still there while they close.
  pc::Pc pc_{pc::ManualOptions()};
  int near_ = -1, far_ = -1;
};

TEST_F(CallerLinesTest, NoVariablesMeansNoUarts) {
  std::string err;
  auto lines = CallerLines::FromEnvironment(pc_, err);
  ASSERT_TRUE(lines) << err;
  EXPECT_TRUE(lines->ports().empty());
  EXPECT_EQ(pc_.In(0x3F8 + pc::kUartLsr), 0xFF);  // nothing answers at COM1
}

TEST_F(CallerLinesTest, PortCarriesBytesBothWaysAndReportsCarrierLoss) {
  std::string err;
  auto lines = CallerLines::FromValues(pc_, Values({{2, "fd:" + std::to_string(near_) + ",base=0x2F8,irq=3"}}), err);
  ASSERT_TRUE(lines) << err;
  const uint16_t b = 0x2F8;
  // The UART as the BBS left it: DTR and RTS up, 115200 bps 8N1, carrier on.
  EXPECT_EQ(pc_.In(b + pc::kUartMcr), pc::kMcrDtr | pc::kMcrRts);
  EXPECT_EQ(pc_.In(b + pc::kUartLcr), 0x03);
  EXPECT_EQ(lines->UartFor(2)->divisor(), 1);
  EXPECT_TRUE(pc_.In(b + pc::kUartMsr) & pc::kMsrDcd);
  EXPECT_EQ(lines->UartFor(1), nullptr);

  for (char c : std::string("hi\xFF")) pc_.Out(b + pc::kUartThr, static_cast<uint8_t>(c));
  Serve();
  char buf[16];
  ASSERT_EQ(recv(far_, buf, sizeof buf, MSG_DONTWAIT), 3);
  EXPECT_EQ(std::string(buf, 3), "hi\xFF");

  ASSERT_EQ(send(far_, "ok", 2, 0), 2);
  Serve();
  ASSERT_TRUE(pc_.In(b + pc::kUartLsr) & pc::kLsrDataReady);
  EXPECT_EQ(pc_.In(b + pc::kUartRbr), 'o');
  EXPECT_EQ(pc_.In(b + pc::kUartRbr), 'k');

  close(far_);
  far_ = -1;
  Serve();
  // Reading the modem status register clears its change bits, so one read has to serve both
  // checks.
  uint8_t msr = pc_.In(b + pc::kUartMsr);
  EXPECT_FALSE(msr & pc::kMsrDcd);
  EXPECT_TRUE(msr & pc::kMsrDdcd);
}

TEST_F(CallerLinesTest, PacedBytesStillInTheUartLeaveWhenTheLinesClose) {
  std::string err;
  auto lines = CallerLines::FromValues(pc_, Values({{1, "fd:" + std::to_string(near_) + ",pace"}}), err);
  ASSERT_TRUE(lines) << err;
  const uint16_t b = 0x3F8;
  // The divisor latch shares its addresses with the data and interrupt enable registers. DLAB must
  // be set before the divisor is written and cleared after it, or the digits below would change
  // the divisor instead of being sent.
  pc_.Out(b + pc::kUartLcr, pc::kLcrDlab | 0x03);
  // 115200 / 48 = 2400.
  pc_.Out(b + pc::kUartDll, 48);  // 2400 bps
  pc_.Out(b + pc::kUartDlm, 0);
  pc_.Out(b + pc::kUartLcr, 0x03);
  pc_.Out(b + pc::kUartFcr, pc::kFcrEnable);
  // The ten digits fit in the 16-byte FIFO enabled above. At 2400 bps and ten bits a character
  // they need about 42 ms, but the clock is not moved, so closing the lines has to send what is
  // left.
  for (char c : std::string("0123456789")) pc_.Out(b + pc::kUartThr, static_cast<uint8_t>(c));
  lines.reset();
  char buf[16];
  ASSERT_EQ(recv(far_, buf, sizeof buf, MSG_DONTWAIT), 10);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
}

TEST_F(CallerLinesTest, HangUpSignalDropsCarrier) {
  // This must exist before the raise below: the default action of SIGTERM would end the test
  // process.
  Signals signals(pc_);
  std::string err;
  auto lines = CallerLines::FromValues(pc_, Values({{1, "fd:" + std::to_string(near_)}}), err, &signals);
  ASSERT_TRUE(lines) << err;
  ASSERT_TRUE(pc_.In(0x3F8 + pc::kUartMsr) & pc::kMsrDcd);
  raise(SIGTERM);
  Serve();
  EXPECT_FALSE(pc_.In(0x3F8 + pc::kUartMsr) & pc::kMsrDcd);
}

TEST_F(CallerLinesTest, RefusesPortsThatClashOrCannotOpen) {
  std::string fd = std::to_string(near_);
  const int closed = 999;
  struct Case {
    std::vector<std::string> values;
    std::string error;
  };
  // A UART takes eight addresses. One at 0x2FC reaches 0x303 and so meets COM2's 0x2F8 to 0x2FF;
  // one at 0x3D8 covers 0x3DA; one at 0xFFF8 just fits, so that row gets as far as the descriptor
  // clash. The last row pairs a listener that nobody calls with a wrong value for a later port,
  // and expects the error of the wrong value.
  const Case cases[] = {
      {Values({{1, "fd:" + fd + ",base=0x2FC"}, {2, "stdio"}}),
       "ZELKORAN_COM2: base address 0x2F8 overlaps the UART of ZELKORAN_COM1"},
      {Values({{1, "stdio,base=0x3D8"}}), "ZELKORAN_COM1: base address 0x3D8 overlaps another device at 0x3DA"},
      {Values({{1, "fd:" + fd + ",base=0xFFF8"}, {2, "fd:" + fd}}),  // the top of the port space
       "ZELKORAN_COM2: descriptor " + fd + " already serves ZELKORAN_COM1"},
      {Values({{1, "fd:" + fd}, {3, "fd:" + fd}}), "ZELKORAN_COM3: descriptor " + fd + " already serves ZELKORAN_COM1"},
      {Values({{4, "fd:" + std::to_string(closed)}}),
       "ZELKORAN_COM4: descriptor " + std::to_string(closed) + " is not open"},
      {Values({{1, "tty:/nonexistent/ttyS9"}}), "ZELKORAN_COM1: cannot open /nonexistent/ttyS9: No such file or directory"},
      {Values({{1, "tty:/dev/null"}}), "ZELKORAN_COM1: /dev/null is not a terminal device"},
      {Values({{1, "tcp:127.0.0.1:1"}}), "ZELKORAN_COM1: cannot connect to 127.0.0.1:1: Connection refused"},
      {Values({{2, "tcp-listen:127.0.0.1:0"}, {5, "pipe"}}),
       "ZELKORAN_COM5: unknown connection kind \"pipe\" (tcp-listen, tcp, fd, stdio, pty, tty or unix)"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(CallerLines::FromValues(pc_, c.values, err), nullptr);
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(pc_.bus().DeviceAt(0x3F8), nullptr);  // nothing left installed
  }
  // The descriptor survived the refusals and still serves.
  std::string err;
  EXPECT_TRUE(CallerLines::FromValues(pc_, Values({{1, "fd:" + fd}}), err)) << err;
}

}  // namespace
}  // namespace zk::host
