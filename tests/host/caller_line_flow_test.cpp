// RTS/CTS flow control between the door's port and a stream line: the
// input ring throttles the caller through RTS at its stop and resume
// levels, and the line holds the port's output through CTS between its
// high- and low-water marks. Real descriptors, the PC model and the door's
// own port set-up.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "door/caller_port.h"
#include "host/line/line_stream.h"
#include "serial/port_layer.h"
#include "serial/port_record.h"
#include "serial/uart_service.h"
#include "support/run_fixture.h"

namespace zk::host {
namespace {

std::string Pattern(std::size_t n, std::size_t from = 0) {
  std::string s;
  for (std::size_t i = from; i < from + n; ++i) s.push_back(static_cast<char>('!' + i % 90));
  return s;
}

// The caller's port opened by the door on a stream line over a socket pair;
// the test holds the caller's end.
struct FlowRun {
  int far = -1;
  std::unique_ptr<StreamLine> line;
  std::unique_ptr<test::RunFixture> f;

  FlowRun() {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    far = sv[1];
    f = std::make_unique<test::RunFixture>(test::RunOptions{.remote = true});
    // The fixture's own port is replaced by the door's, on the stream line.
    line = std::make_unique<StreamLine>(f->pc().loop(), sv[0], sv[0], StreamLine::FdKind::Socket);
    f->uart().Attach(line.get());
    f->config().SetComPort(1);
    f->info().SetBaudRate(0);
    OpenPort(f->run());
  }
  ~FlowRun() {
    f->uart().Attach(nullptr);
    line.reset();
    f.reset();
    if (far >= 0) close(far);
  }
  PortRecord* port() { return f->run().door.CallerPort; }
  bool Rts() { return f->uart().mcr() & pc::kMcrRts; }
  // Enough passes for every byte the line may hand over (one a pass
  // without the FIFO).
  void Serve() {
    for (int i = 0; i < 2000; ++i) {
      f->clock().AdvanceNs(StreamLine::kFlushDelayNs);
      f->pc().Service(true);
    }
  }
  std::string Read(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n && PortHasInput(f->run(), port()); ++i) {
      uint8_t c = 0;
      PortReadChar(f->run(), port(), c);
      s.push_back(static_cast<char>(c));
    }
    return s;
  }
};

TEST(CallerLineFlow, TheDoorTurnsRtsCtsOnForAStreamLine) {
  FlowRun r;
  ASSERT_NE(r.port(), nullptr);
  EXPECT_EQ(r.port()->hwRxLines, pc::kMcrRts);
  EXPECT_EQ(r.port()->hwTxLines, pc::kMsrCts);
  EXPECT_EQ(r.port()->hwStopAt, kCallerFlowStopAt);
  EXPECT_EQ(r.port()->hwResumeAt, kCallerFlowResumeAt);
}

// What the caller has sent in all, what the program has read in all, and
// then the input ring's count and RTS.
struct InputRow {
  std::size_t sent, read;
  std::size_t ringMin, ringMax;
  bool rts;
};

TEST(CallerLineFlow, InputRingThrottlesTheCallerThroughRts) {
  // The receive FIFO may take up to 16 bytes more after RTS drops.
  const InputRow rows[] = {
      {799, 0, 799, 799, true},      // under the stop level
      {800, 0, 800, 800, true},      // the 800th byte arrived with 799 waiting
      {1200, 0, 801, 816, false},    // stopped: the rest waits on the line
      {1200, 600, 201, 216, false},  // read down to the resume level: still stopped
      {1200, 620, 580, 580, true},   // below it: RTS up, the rest comes in
      {1200, 1200, 0, 0, true},      // all of it read
  };
  FlowRun r;
  std::size_t sent = 0, read = 0;
  std::string got;
  for (const InputRow& row : rows) {
    SCOPED_TRACE("sent " + std::to_string(row.sent) + ", read " + std::to_string(row.read));
    if (row.sent > sent) {
      const std::string more = Pattern(row.sent - sent, sent);
      ASSERT_EQ(send(r.far, more.data(), more.size(), 0), static_cast<ssize_t>(more.size()));
      sent = row.sent;
    }
    r.Serve();
    if (row.read > read) {
      // Reads leave exactly the stated count read, serving the line between
      // reads only once the ring is empty.
      while (read < row.read) {
        std::string part = r.Read(row.read - read);
        if (part.empty()) r.Serve();
        read += part.size();
        got += part;
      }
      if (row.rts) r.Serve();
    }
    EXPECT_GE(r.port()->inCount, row.ringMin);
    EXPECT_LE(r.port()->inCount, row.ringMax);
    EXPECT_EQ(r.Rts(), row.rts);
    EXPECT_EQ(r.port()->lostCount, 0);
  }
  EXPECT_EQ(got, Pattern(1200));
}

// The line on a pipe of one page, so that exactly 4096 bytes leave for the
// far end while it does not read: CTS against the bytes the line holds.
TEST(CallerLineFlow, OutputHeldThroughCtsBetweenTheWaterMarks) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  ASSERT_EQ(fcntl(p[1], F_SETPIPE_SZ, 4096), 4096);
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  pc::ManualClock clock(0);
  pc::HostLoop loop(clock);
  auto owned = std::make_unique<StreamLine>(loop, in[0], p[1], StreamLine::FdKind::Other);
  StreamLine& line = *owned;
  constexpr std::size_t kPipe = 4096;

  struct Row {
    std::size_t transmitted, taken;  // in all, by the far end
    bool cts;
  };
  // The far end takes whole pages: a pipe takes more only once a page of
  // it is free.
  constexpr std::size_t kHigh = StreamLine::kOutputHigh, kLow = StreamLine::kOutputLow;
  constexpr std::size_t kOver = kPipe + kHigh + 1;  // one byte over the high-water mark
  constexpr std::size_t kHeldTake = (kHigh + 1 - kLow) / kPipe * kPipe;  // leaves just over kLow
  static_assert(kHigh + 1 - kHeldTake >= kLow && kHigh + 1 - kHeldTake - kPipe < kLow);
  const Row rows[] = {
      {kOver - 1, 0, true},                    // at the high-water mark
      {kOver, 0, false},                       // over it
      {kOver, kHeldTake, false},               // down to the low-water mark: still held
      {kOver, kHeldTake + kPipe, true},        // below it
      {kHeldTake + kPipe + kPipe + kHigh, kHeldTake + kPipe, true},  // back up to the high-water mark
      {kHeldTake + kPipe + kPipe + kHigh + 1, kHeldTake + kPipe, false},
  };
  std::size_t transmitted = 0, taken = 0;
  std::string got;
  char buf[4096];
  for (const Row& row : rows) {
    SCOPED_TRACE("transmitted " + std::to_string(row.transmitted) + ", taken " + std::to_string(row.taken));
    for (; transmitted < row.transmitted; ++transmitted)
      line.Transmit(static_cast<uint8_t>(Pattern(1, transmitted)[0]));
    while (taken < row.taken) {
      line.Flush();
      ssize_t n = read(p[0], buf, std::min(sizeof buf, row.taken - taken));
      ASSERT_GT(n, 0);
      taken += static_cast<std::size_t>(n);
      got.append(buf, static_cast<std::size_t>(n));
    }
    line.Flush();
    clock.AdvanceNs(StreamLine::kFlushDelayNs);
    loop.Pass(clock.NowNs());
    EXPECT_EQ(line.Cts(), row.cts);
    EXPECT_TRUE(line.Dcd());
  }
  owned.reset();  // before the far end goes: a pipe without a reader would signal
  close(p[0]);
  close(in[1]);
  EXPECT_EQ(got, Pattern(taken));
}

// With CTS low the port keeps its output queued; once the far end takes
// the backlog, everything arrives in order.
TEST(CallerLineFlow, PortHoldsItsOutputWhileTheLineIsFull) {
  FlowRun r;
  const std::string text = Pattern(400000);
  std::size_t queued = 0;
  std::string got;
  char buf[65536];
  int heldSeen = 0;
  for (int guard = 0; guard < 200000 && got.size() < text.size(); ++guard) {
    while (queued < text.size() && PortOutputFree(r.f->run(), r.port()) > 0)
      PortWriteChar(r.f->run(), r.port(), static_cast<uint8_t>(text[queued++]));
    r.Serve();
    if (PortHardwareFlowState(r.f->run(), r.port()) == kFlowSendHeld) {
      ++heldSeen;
      EXPECT_LE(r.line->PendingOutput(), StreamLine::kOutputHigh + 2 * StreamLine::kWriteBlock);
      // The caller reads a little now and then.
      ssize_t n = recv(r.far, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    } else if (queued == text.size()) {
      ssize_t n = recv(r.far, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
  }
  EXPECT_GT(heldSeen, 0);
  EXPECT_EQ(got, text);
  EXPECT_TRUE(r.line->Dcd());
}

}  // namespace
}  // namespace zk::host
