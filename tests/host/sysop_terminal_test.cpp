#include "host/console/sysop_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace zk::host {
namespace {

// A pseudo-terminal standing for the sysop's: the test holds the master side.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    path_ = ptsname(master_);
    fcntl(master_, F_SETFL, O_NONBLOCK);
    // Keep the slave open so that the master never reads a hang-up.
    slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(slave_, TIOCSWINSZ, &ws);
  }
  ~Pty() {
    close(slave_);
    if (master_ >= 0) close(master_);
  }
  // The terminal window closed: the far side reads an error from now on.
  void CloseMaster() {
    close(master_);
    master_ = -1;
  }
  const std::string& path() const { return path_; }
  int slave() const { return slave_; }
  std::string Read() {
    std::string s;
    char buf[4096];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) break;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, static_cast<std::size_t>(n));
    }
    return s;
  }
  void Type(const std::string& s) { ASSERT_EQ(write(master_, s.data(), s.size()), ssize_t(s.size())); }

 private:
  int master_, slave_;
  std::string path_;
};

std::unique_ptr<pc::Pc> MakePc(const std::string& console) {
  pc::PcOptions o;
  o.clock = std::make_unique<pc::ManualClock>();
  o.environment = {{kConsoleVariable, console}, {"TERM", "xterm"}};
  return std::make_unique<pc::Pc>(std::move(o));
}

TEST(SysopTerminal, RunsOnTheTerminalAndPutsItBackOnHalt) {
  Pty pty;
  termios before{};
  tcgetattr(pty.slave(), &before);
  auto pc = MakePc("tty:" + pty.path());
  std::string error;
  auto term = OpenSysopTerminal(*pc, error);
  ASSERT_TRUE(term) << error;
  EXPECT_FALSE(term->headless());
  std::string shown = pty.Read();
  EXPECT_EQ(shown.rfind("\x1b[?1049h", 0), 0u) << "alternate screen first";
  termios raw{};
  tcgetattr(pty.slave(), &raw);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);

  // Keys typed on the terminal reach the PC's keyboard.
  pty.Type("\x1bOPa\x1b[1;2A");
  usleep(20000);
  pc->Delay(1);
  ASSERT_TRUE(pc->KeyPressed());
  EXPECT_EQ(pc->ReadKey(), 0);
  EXPECT_EQ(pc->ReadKey(), 0x3B);
  EXPECT_EQ(pc->ReadKey(), 'a');
  EXPECT_EQ(pc->ReadKey(), 0);
  EXPECT_EQ(pc->ReadKey(), 0x48);

  // Output drawn before the PC sleeps; then nothing is due: an idle
  // terminal never wakes the PC.
  pc->console().Write("Hello");
  pc->Delay(100);
  EXPECT_NE(pty.Read().find("Hello"), std::string::npos);
  EXPECT_EQ(pc->loop().NextDueNs(), pc::HostLoop::kNever);
  // While the PC is busy (passes, no sleep) at the frame rate.
  pc->console().Write("Busy");
  pc->manualClock()->AdvanceNs(Renderer::kFrameIntervalNs);
  pc->Service(true);
  EXPECT_NE(pty.Read().find("Busy"), std::string::npos);
  // Its looks at the screen are no news for the program: checks that find
  // nothing still end in sleeps.
  const uint64_t sleeps = pc->sleeps();
  for (int i = 0; i < 10 * pc::Pc::kChecksBeforeSleep; ++i) pc->KeyPressed();
  EXPECT_GE(pc->sleeps() - sleeps, 9u);

  // The bell rings at most four times a second.
  for (int i = 0; i < 5; ++i) term->RingBell();
  pc->manualClock()->AdvanceNs(SysopTerminal::kBellIntervalNs);
  term->RingBell();
  std::string bells = pty.Read();
  EXPECT_EQ(std::count(bells.begin(), bells.end(), '\a'), 2);

  try {
    pc->Halt(3);
  } catch (const pc::ProgramHalt& h) {
    EXPECT_EQ(h.code, 3);
  }
  std::string tail = pty.Read();
  EXPECT_NE(tail.find("\x1b[?1049l"), std::string::npos);
  termios after{};
  tcgetattr(pty.slave(), &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  // Restored once only: the destructor adds nothing.
  term.reset();
  EXPECT_EQ(pty.Read(), "");
}

// A paste longer than the PC's key buffer: the terminal is read only while
// the buffer has room, so every key arrives, in order, as the program takes
// them; a key sequence cut at the buffer's edge still arrives whole.
TEST(SysopTerminal, APasteWaitsInTheTerminalUntilTheKeyBufferHasRoom) {
  Pty pty;
  auto pc = MakePc("tty:" + pty.path());
  std::string error;
  auto term = OpenSysopTerminal(*pc, error);
  ASSERT_TRUE(term) << error;
  pty.Read();
  std::string paste;
  for (int i = 0; i < 1000; ++i) paste += static_cast<char>('a' + i % 26);
  paste.insert(pc::Keyboard::kCapacity - 1, "\x1b[6~");  // PgDn across the edge
  pty.Type(paste);
  usleep(50000);
  pc->Delay(1);
  EXPECT_EQ(pc->keyboard().size(), pc::Keyboard::kCapacity);

  std::string got;
  for (int spins = 0; got.size() < paste.size() && spins < 100000; ++spins) {
    if (!pc->KeyPressed()) {
      pc->Delay(1);
      continue;
    }
    const uint8_t k = pc->ReadKey();
    if (k == 0) got += "<" + std::to_string(pc->ReadKey()) + ">";
    else got += static_cast<char>(k);
    if (got.size() % 100 == 0) pc->Delay(1);  // as a program that takes its time
  }
  std::string want = paste;
  want.replace(pc::Keyboard::kCapacity - 1, 4, "<81>");
  EXPECT_EQ(got, want);
}

TEST(SysopTerminal, TheTextModeTakesTheTerminalsRowsAtStart) {
  const std::pair<int, int> modes[] = {{10, 25}, {23, 25}, {24, 24}, {25, 25}, {43, 43}, {50, 50}, {60, 50}};
  for (auto [terminal, text] : modes) EXPECT_EQ(TextModeRows(terminal), text) << terminal;

  Pty pty;
  winsize ws{};
  ws.ws_row = 24;
  ws.ws_col = 80;
  ioctl(pty.slave(), TIOCSWINSZ, &ws);
  auto pc = MakePc("tty:" + pty.path());
  std::string error;
  auto term = OpenSysopTerminal(*pc, error);
  ASSERT_TRUE(term) << error;
  EXPECT_EQ(pc->screenRows(), 24);
  EXPECT_EQ(pc->console().windBottom(), 24);
  // A resize during the run keeps the PC's rows.
  ws.ws_row = 30;
  ioctl(pty.slave(), TIOCSWINSZ, &ws);
  term->Resize();
  EXPECT_EQ(pc->screenRows(), 24);
}

TEST(SysopTerminal, RestoreNowPutsTheTerminalBackAtOnce) {
  // As a carrier-loss signal handler would, in the middle of a run.
  Pty pty;
  termios before{};
  tcgetattr(pty.slave(), &before);
  auto pc = MakePc("tty:" + pty.path());
  Signals signals(*pc);
  std::string error;
  auto term = OpenSysopTerminal(*pc, error, &signals);
  ASSERT_TRUE(term) << error;
  pty.Read();
  Signals::EmergencyRestore();  // reaches the open terminal without a pointer
  EXPECT_EQ(pty.Read(), "\x1b[0m\x1b[?25h\x1b[0 q\x1b[?7h\x1b[?1049l");
  termios after{};
  tcgetattr(pty.slave(), &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  pty.Type("a");
  pc->console().Write("late");
  pc->Delay(100);
  EXPECT_FALSE(pc->KeyPressed());  // inert afterwards
  EXPECT_EQ(pty.Read(), "a");      // only the echo of a terminal in its normal mode
  term.reset();
  EXPECT_EQ(pty.Read(), "");
}

TEST(SysopTerminal, ATerminalThatIsGoneIsDroppedAndNeverWakesThePc) {
  Pty pty;
  auto pc = MakePc("tty:" + pty.path());
  std::string error;
  auto term = OpenSysopTerminal(*pc, error);
  ASSERT_TRUE(term) << error;
  pty.CloseMaster();
  pc->Delay(10);  // the PC sleeps and reads the terminal: it is gone
  EXPECT_TRUE(term->headless());
  pc->console().Write("the screen goes on changing");
  pc->Delay(100);
  // Nothing of it is left on the host loop: no descriptor, no deadline.
  std::vector<pollfd> fds;
  EXPECT_EQ(pc->loop().AppendWatched(fds), 0u);
  EXPECT_EQ(pc->loop().NextDueNs(), pc::HostLoop::kNever);
  EXPECT_EQ(pc->screen().CharAt(false, 1, 1), 't');
}

TEST(SysopTerminal, ChoiceFromTheEnvironment) {
  std::string error;
  auto pc = MakePc("none");
  auto term = OpenSysopTerminal(*pc, error);
  ASSERT_TRUE(term);
  EXPECT_TRUE(term->headless());
  std::vector<pollfd> fds;
  EXPECT_EQ(pc->loop().AppendWatched(fds), 0u);  // nothing to wait for
  pc->console().Write("kept in memory");
  EXPECT_EQ(pc->screen().CharAt(false, 1, 1), 'k');

  for (const char* bad : {"tty", "ttyS0", "tty:", "tty:/nonexistent/tty", "tty:/dev/null"}) {
    auto p = MakePc(bad);
    error.clear();
    EXPECT_FALSE(OpenSysopTerminal(*p, error)) << bad;
    EXPECT_NE(error.find("ZELKORAN_CONSOLE"), std::string::npos) << bad << ": " << error;
  }
}

}  // namespace
}  // namespace zk::host
