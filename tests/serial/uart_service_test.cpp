/*
 * Drives a serial port record through its Port calls while an emulated UART sits on a line held in
 * memory, with each test playing the far end. Bytes sent from the line pass through the receive
 * interrupt into the input ring, and written bytes pass through the output ring to the line.
 * Settling the machine between steps lets the pending interrupts run, so most checks hold only
 * after it. The tests then compare bytes, ring counts, error codes, modem lines and flow state.
 */
#include "serial/uart_service.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "serial/port_layer.h"
#include "serial/uart_fixture.h"
#include "support/uart_hooks.h"

namespace zk {
namespace {

using test::SerialMachine;

// Collects the codes the port hands to its error hook, in call order. The hook is a plain function
// with a data pointer, so data must point to a live HookLog.
struct HookLog {
  std::vector<uint16_t> codes;
  static void Record(void* data, uint16_t code) {
    static_cast<HookLog*>(data)->codes.push_back(code);
    // Writing to the parameter must not change what the port reports: BytesBothWays still expects
    // kPortNoChar from error() after this has run.
    code = 1;  // the hook's copy only
  }
};

// One open port with DTR and RTS raised and the hook installed. The port record keeps a pointer to
// this object's own hooks member, so an OpenPort has to stay where it was built.
struct OpenPort {
  explicit OpenPort(uint16_t inSize = 1000, uint16_t outSize = 1000) {
    m.AddUart();
    p = m.Open(0, inSize, outSize);
    PortSetModemLines(*m.ctx, p, true, true);
    p->errorHook = &HookLog::Record;
    p->errorHookData = &hooks;
  }
  // The byte comes back through a reference, and the outcome stays behind in m.error(). With
  // nothing waiting the result is 0xFF, so only the error tells that from a real 0xFF byte.
  uint8_t Read() {
    uint8_t c = 0;
    PortReadChar(*m.ctx, p, c);
    return c;
  }
  void Receive(const std::string& bytes) {
    m.line().Send(bytes);
    // The settle count grows with the data so that each byte gets its turn, with 4 to spare:
    // "hello" settles 9.
    m.Settle(static_cast<int>(bytes.size()) + 4);
  }
  void Write(const std::string& bytes) {
    for (char c : bytes) PortWriteChar(*m.ctx, p, static_cast<uint8_t>(c));
    m.Settle(static_cast<int>(bytes.size()) + 4);
  }
  // Taking the transmitted bytes also forgets them, so each call gives just what went out since
  // the last one. That is why a later check for "" proves nothing new was sent.
  std::string Sent() { return m.line().TakeTransmitted(); }
  SerialMachine m;
  PortRecord* p = nullptr;
  HookLog hooks;
};

TEST(UartService, BytesBothWays) {
  OpenPort o;
  o.Receive("hello");
  EXPECT_TRUE(PortHasInput(*o.m.ctx, o.p));
  std::string got;
  for (int i = 0; i < 5; ++i) got += static_cast<char>(o.Read());
  EXPECT_EQ(got, "hello");
  EXPECT_FALSE(PortHasInput(*o.m.ctx, o.p));
  // Nothing waiting: 0xFF, 2922, and the hook is told 12922.
  EXPECT_EQ(o.Read(), 0xFF);
  EXPECT_EQ(o.m.error(), kPortNoChar);
  EXPECT_EQ(o.hooks.codes, std::vector<uint16_t>{12922});

  o.Write("world\r\n");
  EXPECT_EQ(o.Sent(), "world\r\n");
  // Once the ring has drained the transmitter is marked idle and its interrupt disarmed; a port
  // left otherwise would not match the state the next write starts from.
  EXPECT_EQ(o.p->outCount, 0);
  EXPECT_TRUE(o.p->txIdle);
  EXPECT_FALSE(o.p->threArmed);
}

// All 10 places of the ring hold data, none is kept free, so 'k' is the byte dropped. The next
// read still delivers 'a' but carries 12921, and the read after it is back to 0: a loss is
// reported once, not per byte.
TEST(UartService, FullInputRingLosesTheEleventhByte) {
  OpenPort o(10);
  o.Receive("abcdefghijk");
  EXPECT_EQ(o.p->inCount, 10);
  EXPECT_EQ(o.p->lostCount, 1);
  EXPECT_EQ(o.Read(), 'a');
  EXPECT_EQ(o.m.error(), 12921);
  EXPECT_EQ(o.Read(), 'b');
  EXPECT_EQ(o.m.error(), 0);
  EXPECT_EQ(o.hooks.codes, std::vector<uint16_t>{12921});
}

TEST(UartService, LineErrorsReportedInOrderOnce) {
  OpenPort o;
  pc::UartTestHooks::ReceiveNow(o.m.uart(), 'x', pc::kLsrParity);
  // The overrun joins the parity error before anything is read. One read returns 'x' with the
  // single code 12901 and uses up both conditions, as the read of 'y' gives 0.
  pc::UartTestHooks::InjectErrorsNow(o.m.uart(), pc::kLsrOverrun);
  o.m.Settle();
  EXPECT_EQ(o.Read(), 'x');
  EXPECT_EQ(o.m.error(), 12901);
  o.Receive("y");
  EXPECT_EQ(o.Read(), 'y');
  EXPECT_EQ(o.m.error(), 0);
  // Framing alone, and a break seen on the line.
  pc::UartTestHooks::ReceiveNow(o.m.uart(), 'z', pc::kLsrFraming);
  o.m.Settle();
  EXPECT_EQ(o.Read(), 'z');
  EXPECT_EQ(o.m.error(), 12903);
  pc::UartTestHooks::InjectErrorsNow(o.m.uart(), pc::kLsrBreak);
  o.m.Settle();
  EXPECT_TRUE(o.p->breakSeen);
}

TEST(UartService, PeekAcrossTheWrap) {
  OpenPort o(10);
  o.Receive("012345678");
  for (int i = 0; i < 9; ++i) o.Read();
  o.Receive("abc");  // 'a' at the ring's last byte, 'b' and 'c' from its start
  uint8_t c = 0;
  // Positions count from 1, the byte the next read would return. With three bytes waiting 3 is
  // 'c'; after 'a' is read only 1 and 2 exist, so 3 gives 0xFF and an error, and 0 is refused as
  // well. Peeking leaves inCount alone.
  PortPeekAt(*o.m.ctx, o.p, c, 3);
  EXPECT_EQ(c, 'c');
  PortPeekAt(*o.m.ctx, o.p, c, 1);
  EXPECT_EQ(c, 'a');
  EXPECT_EQ(o.Read(), 'a');
  PortPeekAt(*o.m.ctx, o.p, c, 3);
  EXPECT_EQ(c, 0xFF);
  EXPECT_EQ(o.m.error(), kPortNoChar);
  PortPeekAt(*o.m.ctx, o.p, c, 0);
  EXPECT_EQ(o.m.error(), kPortNoChar);
  EXPECT_EQ(o.p->inCount, 2);
}

TEST(UartService, ObeysXoffAndXon) {
  OpenPort o;
  // Levels of 0 are accepted here because they matter only when the port itself sends XOFF.
  PortSetSoftwareFlow(*o.m.ctx, o.p, true, 0, 0, kSwFlowObey);
  EXPECT_EQ(o.m.error(), 0);
  EXPECT_EQ(PortSoftwareFlowState(*o.m.ctx, o.p), kFlowRunning);
  o.Write("ab");
  // 0x13 is XOFF and 0x11 is XON. The port acts on both and keeps them out of the input ring, so
  // PortHasInput stays false.
  o.Receive("\x13");
  EXPECT_FALSE(PortHasInput(*o.m.ctx, o.p));
  o.Write("cd");
  EXPECT_EQ(o.Sent(), "ab");
  EXPECT_EQ(o.p->outCount, 2);
  EXPECT_EQ(PortSoftwareFlowState(*o.m.ctx, o.p), kFlowSendHeld);
  // XON alone must restart the output: "cd" leaves the ring with no further write to push it.
  o.Receive("\x11");
  EXPECT_FALSE(PortHasInput(*o.m.ctx, o.p));
  EXPECT_EQ(o.Sent(), "cd");
  EXPECT_EQ(PortSoftwareFlowState(*o.m.ctx, o.p), kFlowRunning);
  // The program may resume by itself.
  o.Receive("\x13");
  o.Write("e");
  EXPECT_EQ(o.Sent(), "");
  PortSoftwareFlowControl(*o.m.ctx, o.p, 0x11, 0x13, true);
  o.m.Settle();
  EXPECT_EQ(o.Sent(), "e");
}

TEST(UartService, SendsXoffAtTheStopLevelAndXonBelowResume) {
  OpenPort o(1000);
  PortSetSoftwareFlow(*o.m.ctx, o.p, true, 800, 200, kSwFlowSend);
  // The level is compared with the count before a byte is stored. The 800th byte finds 799 waiting
  // and sends nothing; the 801st finds 800 and triggers XOFF.
  o.Receive(std::string(800, 'a'));
  EXPECT_EQ(o.Sent(), "");
  o.Receive("b");  // arrives with 800 waiting
  EXPECT_EQ(o.Sent(), "\x13");
  // More input while the remote is held must not repeat the XOFF.
  o.Receive("cccc");
  EXPECT_EQ(o.Sent(), "");
  EXPECT_EQ(PortSoftwareFlowState(*o.m.ctx, o.p), kFlowRemoteHeld);
  while (o.p->inCount > 200) o.Read();
  EXPECT_EQ(o.Sent(), "");
  o.Read();  // leaves 199
  EXPECT_EQ(o.Sent(), "\x11");
  EXPECT_EQ(PortSoftwareFlowState(*o.m.ctx, o.p), kFlowRunning);
}

// Flow stopped and resumed, both ways, in the sysop's trace.
TEST(UartService, FlowEventsAreTraced) {
  OpenPort o(1000);
  // mkstemp fills in the X's in place, so this has to be a writable array.
  char path[] = "/tmp/zk-flow-trace-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  o.m.pc->trace().Start(fd, pc::kTraceLine);
  PortSetSoftwareFlow(*o.m.ctx, o.p, true, 800, 200, kSwFlowObey | kSwFlowSend);
  o.Receive("\x13");
  o.Write("ab");
  o.Receive("\x11");
  // 801 bytes are the fewest that trigger XOFF with a stop level of 800, and the loop below reads
  // down to 199, the first count under the resume level.
  o.Receive(std::string(801, 'a'));
  while (o.p->inCount >= 200) o.Read();
  o.m.pc->trace().Close();

  std::ifstream in(path);
  std::vector<std::string> flow;
  for (std::string line; std::getline(in, line);)
    if (line.find(" flow: ") != std::string::npos) flow.push_back(line.substr(line.find("COM1")));
  unlink(path);
  EXPECT_EQ(flow, (std::vector<std::string>{
                      "COM1 flow: sending stopped by the caller's XOFF",
                      "COM1 flow: sending resumed",
                      "COM1 flow: input nearly full, caller stopped (XOFF sent)",
                      "COM1 flow: input has room, caller resumed (XON sent)",
                  }));
}

TEST(UartService, FlowLevelsChecked) {
  OpenPort o(100);
  struct Case {
    bool hardware;
    uint16_t stop, resume, options, error;
  };
  // For a ring of 100 bytes the stop level may be 100 but not 101, and the resume level may equal
  // the stop level but not pass it. A resume level of 9 is refused where 10 is accepted. Software
  // flow that only obeys skips the level checks, so 9 and 9 pass there.
  const Case cases[] = {
      {true, 50, 20, 0, kPortNoFlowOptions}, {true, 101, 20, 0x02, kPortBadFlowLevels},
      {true, 50, 51, 0x02, kPortBadFlowLevels}, {true, 50, 9, 0x02, kPortBadFlowLevels},
      {true, 100, 10, 0x02, 0},            {false, 9, 9, kSwFlowSend, kPortBadFlowLevels},
      {false, 9, 9, kSwFlowObey, 0},        {false, 100, 100, kSwFlowSend, 0},
  };
  for (const Case& c : cases) {
    if (c.hardware)
      PortSetHardwareFlow(*o.m.ctx, o.p, true, c.stop, c.resume, c.options);
    else
      PortSetSoftwareFlow(*o.m.ctx, o.p, true, c.stop, c.resume, c.options);
    EXPECT_EQ(o.m.error(), c.error) << c.hardware << " " << c.stop << " " << c.resume;
  }
}

// The two options work in opposite directions: RTS drops when our input ring fills
// (kFlowRemoteHeld), while a low CTS keeps our output in its ring (kFlowSendHeld).
TEST(UartService, RtsAndCtsThrottling) {
  OpenPort o(100);
  PortSetHardwareFlow(*o.m.ctx, o.p, true, 50, 20, kFlowThrottleRts | kFlowWatchCts);
  EXPECT_EQ(PortHardwareFlowState(*o.m.ctx, o.p), kFlowRunning);
  o.Receive(std::string(50, 'a'));
  EXPECT_TRUE(o.m.line().rts());
  o.Receive("b");  // arrives with the count at the stop level
  EXPECT_FALSE(o.m.line().rts());
  EXPECT_TRUE(o.m.line().dtr());
  EXPECT_EQ(PortHardwareFlowState(*o.m.ctx, o.p), kFlowRemoteHeld);
  while (o.p->inCount > 20) o.Read();
  EXPECT_FALSE(o.m.line().rts());
  o.Read();  // leaves 19
  EXPECT_TRUE(o.m.line().rts());

  o.m.line().set_cts(false);
  o.m.Settle();
  o.Write("xy");
  EXPECT_EQ(o.Sent(), "");
  EXPECT_EQ(o.p->outCount, 2);
  EXPECT_EQ(PortHardwareFlowState(*o.m.ctx, o.p), kFlowSendHeld);
  o.m.line().set_cts(true);  // the modem-status interrupt sends on
  o.m.Settle(8);
  EXPECT_EQ(o.Sent(), "xy");
  EXPECT_EQ(PortHardwareFlowState(*o.m.ctx, o.p), kFlowRunning);
}

TEST(UartService, FlushOfTheInputLetsTheRemoteGoOn) {
  OpenPort o(100);
  PortSetHardwareFlow(*o.m.ctx, o.p, true, 20, 10, kFlowThrottleDtr);
  PortSetSoftwareFlow(*o.m.ctx, o.p, true, 20, 10, kSwFlowSend);
  o.Receive(std::string(25, 'a'));
  EXPECT_FALSE(o.m.line().dtr());
  EXPECT_EQ(o.Sent(), "\x13");
  // Emptying the ring takes the count from 25 to 0 without a read, so the flush itself has to
  // raise DTR and send XON; otherwise the remote would wait for good.
  PortFlush(*o.m.ctx, o.p, true, false);
  EXPECT_EQ(o.p->inCount, 0);
  EXPECT_TRUE(o.m.line().dtr());
  o.m.Settle();
  EXPECT_EQ(o.Sent(), "\x11");
  EXPECT_EQ(PortHardwareFlowState(*o.m.ctx, o.p), kFlowRunning);
}

TEST(UartService, WriteToAFullOutputRing) {
  OpenPort o(100, 10);
  PortSetHardwareFlow(*o.m.ctx, o.p, true, 50, 20, kFlowWatchCts);
  // CTS goes low before the write; with it high the bytes would drain and the ring would never
  // fill.
  o.m.line().set_cts(false);
  o.m.Settle();
  o.Write("0123456789");
  EXPECT_EQ(PortOutputFree(*o.m.ctx, o.p), 0);
  EXPECT_FALSE(PortCanWrite(*o.m.ctx, o.p));
  // A write to a full ring returns with an error and drops the new byte; the ten queued ones stay
  // intact and in order.
  PortWriteChar(*o.m.ctx, o.p, 'X');
  EXPECT_EQ(o.m.error(), kPortOutputFull);
  EXPECT_EQ(o.p->outCount, 10);
  o.m.line().set_cts(true);
  o.m.Settle(20);
  EXPECT_EQ(o.Sent(), "0123456789");
  uint16_t inFree, outFree, inUsed, outUsed;
  PortBufferCounts(*o.m.ctx, o.p, inFree, outFree, inUsed, outUsed);
  EXPECT_EQ(outFree, 10);
  EXPECT_EQ(inFree, 100);
}

TEST(UartService, FlushOfTheOutputWhileSending) {
  OpenPort o;
  o.m.uart().set_paced(true);
  PortSetLineParams(*o.m.ctx, o.p, 2400, 0, 8, 1);
  for (char c : std::string("ABCDEFGH")) PortWriteChar(*o.m.ctx, o.p, static_cast<uint8_t>(c));
  o.m.Settle();
  // 'A' is on the wire, 'B' waits in THR.
  PortFlush(*o.m.ctx, o.p, false, true);
  EXPECT_EQ(o.p->outCount, 0);
  o.m.AdvanceTicks(5);
  EXPECT_EQ(o.Sent(), "AB");
  EXPECT_TRUE(o.p->txIdle);
  // The transmitter starts again for new bytes.
  o.Write("C");
  o.m.AdvanceTicks(2);
  EXPECT_EQ(o.Sent(), "C");
}

TEST(UartService, ModemChangeWhileSendingAtLineSpeed) {
  // The modem-status interrupt sends on while a byte still waits in THR:
  // the handler waits out the character in progress.
  OpenPort o;
  o.m.uart().set_paced(true);
  PortSetLineParams(*o.m.ctx, o.p, 2400, 0, 8, 1);
  // Twenty bytes keep the ring filled when carrier drops, so the modem-status interrupt finds more
  // to send. The full alphabet run at the end shows that no byte in THR was overwritten.
  for (int i = 0; i < 20; ++i) PortWriteChar(*o.m.ctx, o.p, static_cast<uint8_t>('a' + i));
  o.m.Settle();
  o.m.line().set_dcd(false);
  o.m.Settle();
  EXPECT_FALSE(PortCarrier(*o.m.ctx, o.p));
  o.m.RunTicks(3);
  EXPECT_EQ(o.Sent(), "abcdefghijklmnopqrst");
}

TEST(UartService, LineAndModemStatus) {
  OpenPort o;
  EXPECT_TRUE(PortCarrier(*o.m.ctx, o.p));
  o.m.line().set_dcd(false);
  o.m.Settle();
  EXPECT_FALSE(PortCarrier(*o.m.ctx, o.p));
  // The change bit of carrier detect is kept until taken.
  EXPECT_EQ(PortModemStatus(*o.m.ctx, o.p) & 0x08, 0x08);
  // The mask is applied after the value is taken: the result still has 0x08, then 0xF0 clears the
  // four change bits and keeps the line levels.
  EXPECT_EQ(PortTakeModemStatus(*o.m.ctx, o.p, 0xF0) & 0x08, 0x08);
  EXPECT_EQ(PortModemStatus(*o.m.ctx, o.p) & 0x0F, 0);
  // 0x60 covers the holding register and the shift register, both empty on an idle line.
  EXPECT_EQ(PortLineStatus(*o.m.ctx, o.p) & 0x60, 0x60);
}

TEST(UartService, SignalBreak) {
  OpenPort o;
  PortSignalBreak(*o.m.ctx, o.p);
  EXPECT_EQ(o.m.error(), 0);
  // The line counts each change from off to on, so one count with the break now off means a
  // complete pulse. Bit 0x40 of LCR is the break control.
  EXPECT_EQ(o.m.line().breaks(), 1);
  EXPECT_FALSE(o.m.line().breakOn());
  EXPECT_EQ(o.m.uart().lcr() & 0x40, 0);
}

TEST(UartService, FifoTakesEveryByteInOneInterrupt) {
  OpenPort o;
  uart::UartSetFifo(*o.m.ctx, 0x3F8, true, 8);
  o.m.line().Send("0123456789");
  // Ten bytes pass the trigger level of 8, and the handler must empty the FIFO in its one run, not
  // stop at 8.
  o.m.Settle(1);
  EXPECT_EQ(o.p->inCount, 10);
  o.Receive("abc");  // under the trigger level: the character time-out brings them
  o.m.AdvanceTicks(1);
  EXPECT_EQ(o.p->inCount, 13);
}

}  // namespace
}  // namespace zk
