#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "host/line/line_stream.h"
#include "host/line/line_tcp.h"
#include "host/line/telnet_filter.h"
#include "host/line/utf8_filter.h"

namespace zk::host {
namespace {

// The far end of a line: one end of a socketpair or a loopback connection.
struct Far {
  int fd = -1;
  ~Far() {
    if (fd >= 0) close(fd);
  }
  void Send(const std::string& s) const { ASSERT_EQ(send(fd, s.data(), s.size(), 0), ssize_t(s.size())); }
  std::string ReceiveAvailable() const {
    std::string got;
    char buf[65536];
    for (;;) {
      ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) return got;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
};

class StreamLineTest : public ::testing::Test {
 protected:
  void MakePair() {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    far_.fd = sv[1];
    line_ = std::make_unique<StreamLine>(loop_, sv[0], sv[0], StreamLine::FdKind::Socket);
    line_->set_listener(&heard_);
  }
  // One pass of the host loop: time moves on past the flush delay.
  bool Pass() {
    clock_.AdvanceNs(StreamLine::kFlushDelayNs);
    return loop_.Pass(clock_.NowNs());
  }
  // What the line watches on the loop now.
  std::vector<pollfd> Watched() {
    std::vector<pollfd> fds;
    loop_.AppendWatched(fds);
    return fds;
  }
  std::string Drain() {
    std::string got;
    while (line_->Available() > 0) {
      got.push_back(static_cast<char>(line_->Peek()));
      line_->Consume();
    }
    return got;
  }
  void TransmitText(const std::string& s) {
    for (char c : s) line_->Transmit(static_cast<uint8_t>(c));
  }

  // What the line tells its UART.
  struct Heard : pc::SerialLine::Listener {
    int modemChanges = 0, arrivals = 0;
    void ModemInputsChanged() override { ++modemChanges; }
    void BytesArrived() override { ++arrivals; }
    void LineGone() override {}
  };

  pc::ManualClock clock_;
  pc::HostLoop loop_{clock_};
  Far far_;
  Heard heard_;
  std::unique_ptr<StreamLine> line_;
};

TEST_F(StreamLineTest, GathersOutputIntoBlocksAndDeliversInputInOrder) {
  MakePair();
  TransmitText("Hello, ");
  TransmitText("caller");
  // Gathered, not yet written: the first byte has not waited long enough.
  EXPECT_EQ(far_.ReceiveAvailable(), "");
  EXPECT_EQ(line_->PendingOutput(), 13u);
  loop_.Pass(clock_.NowNs());  // a pass before the flush delay leaves it gathered
  EXPECT_EQ(far_.ReceiveAvailable(), "");
  Pass();
  EXPECT_EQ(far_.ReceiveAvailable(), "Hello, caller");
  EXPECT_EQ(line_->PendingOutput(), 0u);
  EXPECT_EQ(loop_.NextDueNs(), pc::HostLoop::kNever);  // nothing due: an idle line wakes nobody
  // Watched for input only (a socket: its close told apart from data).
  std::vector<pollfd> fds = Watched();
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_EQ(fds[0].events, POLLIN | POLLRDHUP);

  far_.Send(std::string("ab\0\xFF" "c", 5));
  EXPECT_TRUE(loop_.Pass(clock_.NowNs()));
  EXPECT_EQ(heard_.arrivals, 1);  // the UART is told at once
  EXPECT_EQ(Drain(), std::string("ab\0\xFF" "c", 5));
  EXPECT_TRUE(line_->Dcd());
}

TEST_F(StreamLineTest, FullBlockLeavesAtOnce) {
  MakePair();
  TransmitText(std::string(StreamLine::kWriteBlock, 'x'));
  EXPECT_EQ(far_.ReceiveAvailable().size(), StreamLine::kWriteBlock);
}

TEST_F(StreamLineTest, LargeTransfersLoseNothingEitherWay) {
  MakePair();
  // Input beyond the host buffer's high mark stays in the connection until
  // the UART side makes room, so nothing is dropped.
  std::string sent;
  for (int i = 0; i < 300000; ++i) sent.push_back(static_cast<char>(i * 7 + i / 256));
  std::string got;
  std::size_t at = 0;
  while (got.size() < sent.size()) {
    if (at < sent.size()) {
      ssize_t n = send(far_.fd, sent.data() + at, sent.size() - at, MSG_DONTWAIT);
      if (n > 0) at += static_cast<std::size_t>(n);
    }
    Pass();
    EXPECT_LE(line_->Available(), StreamLine::kInputHigh + StreamLine::kReadBlock);
    // The UART takes a little at a time.
    for (int i = 0; i < 5000 && line_->Available() > 0; ++i) {
      got.push_back(static_cast<char>(line_->Peek()));
      line_->Consume();
    }
  }
  EXPECT_EQ(got, sent);

  // Output the connection cannot take at once waits for POLLOUT.
  std::string received;
  TransmitText(sent);
  std::vector<pollfd> fds = Watched();
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_TRUE(fds[0].events & POLLOUT);
  while (received.size() < sent.size()) {
    received += far_.ReceiveAvailable();
    Pass();
  }
  EXPECT_EQ(received, sent);
  fds = Watched();
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_FALSE(fds[0].events & POLLOUT);  // all gone: no more POLLOUT
}

TEST_F(StreamLineTest, EndOfFileDropsCarrierOnceAndStopsTheLine) {
  MakePair();
  far_.Send("bye");
  close(far_.fd);
  far_.fd = -1;
  EXPECT_TRUE(Pass());
  EXPECT_FALSE(line_->Dcd());
  EXPECT_EQ(Drain(), "bye");  // what came before the end is still delivered
  EXPECT_EQ(heard_.modemChanges, 1);
  EXPECT_FALSE(Pass());            // the drop is news only once
  EXPECT_TRUE(Watched().empty());  // a dead line is not waited on
  TransmitText("into the void");
  EXPECT_EQ(line_->PendingOutput(), 0u);
}

TEST_F(StreamLineTest, AfterAPollAShortReadIsAllAndAnEndThePollSawIsTakenAtOnce) {
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "the far end closed" : "data only");
    MakePair();
    far_.Send("key");
    if (closed) {
      close(far_.fd);
      far_.fd = -1;
    }
    // A wait's poll of the loop's descriptors, as the PC's sleep does it.
    std::vector<pollfd> fds = Watched();
    ASSERT_EQ(poll(fds.data(), fds.size(), 1000), 1);
    EXPECT_TRUE(loop_.DispatchWatched(fds.data(), fds.size()));
    EXPECT_EQ(Drain(), "key");
    // The poll saw the close: it is noticed in the same pass as the data.
    EXPECT_EQ(line_->Dcd(), !closed);
    if (far_.fd >= 0) close(far_.fd);
    far_.fd = -1;
  }
}

TEST_F(StreamLineTest, HangUpDropsCarrierButLetsAcceptedOutputLeave) {
  MakePair();
  TransmitText("farewell");
  line_->HangUp();
  TransmitText("more");  // nothing is accepted after the carrier has gone
  EXPECT_FALSE(line_->Dcd());
  EXPECT_EQ(heard_.modemChanges, 1);  // the UART hears of it at once
  Pass();
  EXPECT_EQ(far_.ReceiveAvailable(), "farewell");
}

TEST_F(StreamLineTest, CallerWhoTakesNothingIsDroppedWhenTheLimitBacksUp) {
  MakePair();
  std::string block(StreamLine::kWriteBlock, 'z');
  for (std::size_t sent = 0; sent < StreamLine::kOutputLimit && line_->Dcd(); sent += block.size())
    TransmitText(block);
  EXPECT_TRUE(line_->Dcd());  // the limit itself is still held (the socket took some)
  for (int i = 0; i < 64 && line_->Dcd(); ++i) TransmitText(block);
  EXPECT_FALSE(line_->Dcd());
  EXPECT_EQ(line_->PendingOutput(), 0u);
}

TEST_F(StreamLineTest, ConnectionResetDropsCarrier) {
  // A TCP caller whose connection is reset.
  LineSpec spec;
  spec.host = "127.0.0.1";
  LineContext ctx{clock_, 1, nullptr};
  ctx.loop = &loop_;
  std::string err;
  auto listener = ListenForCaller(spec, ctx, err);
  ASSERT_TRUE(listener) << err;
  int client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(listener->port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  auto line = listener->Accept(ctx, err);
  ASSERT_TRUE(line) << err;
  EXPECT_TRUE(line->Dcd());
  linger lg{1, 0};
  setsockopt(client, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  close(client);  // RST
  EXPECT_TRUE(Pass());
  EXPECT_FALSE(line->Dcd());
}

TEST_F(StreamLineTest, FiltersSitBetweenTheUartAndTheWire) {
  MakePair();
  line_->AddFilter(std::make_unique<Utf8Filter>());
  line_->AddFilter(std::make_unique<TelnetFilter>());
  line_->Start();
  std::string greeting = far_.ReceiveAvailable();
  EXPECT_NE(greeting.find("\xFF\xFB\x01"), std::string::npos);  // IAC WILL ECHO
  // Box-drawing byte C4h leaves as UTF-8; the telnet stage sees only UTF-8.
  TransmitText("\xC4\r\n");
  Pass();
  EXPECT_EQ(far_.ReceiveAvailable(), "\xE2\x94\x80\r\n");
  // A client's Enter as CR NUL, an IAC NOP, and a UTF-8 a-umlaut.
  far_.Send(std::string("\r\0\xFF\xF1\xC3\xA4", 6));
  Pass();
  EXPECT_EQ(Drain(), "\r\x84");
}

}  // namespace
}  // namespace zk::host
