// zelkoran-console attach N: the node's screen on this terminal and this
// terminal's keys to the door, as if at the PC; Ctrl-] detaches.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "commands.h"
#include "host/console/renderer.h"
#include "node_link.h"
#include "sound_out.h"

namespace zk::console_tool {

namespace {

constexpr uint8_t kDetachKey = 0x1D;  // Ctrl-]

// The signal handler does nothing but set this flag; the main loop does the resizing, as little
// else may be done within a handler.
volatile sig_atomic_t gResized = 0;
void OnWinch(int) { gResized = 1; }

class RawTerminal {
 public:
  // Raw mode hands keys over as plain bytes, so Ctrl-C arrives as input instead of raising a
  // signal. If the settings can't be read or changed, ok_ stays false and the destructor leaves
  // the terminal as it is.
  RawTerminal() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ok_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawTerminal() {
    if (ok_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  bool ok() const { return ok_; }

 private:
  termios saved_{};
  bool ok_ = false;
};

void WriteOut(const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    // write may take only part of the text, so the loop goes on from done. An interrupted call is
    // repeated, a full non-blocking terminal is waited for up to 100 ms at a time, and another
    // error drops the rest.
    ssize_t w = ::write(STDOUT_FILENO, s.data() + done, s.size() - done);
    if (w > 0) done += static_cast<std::size_t>(w);
    else if (w < 0 && errno == EINTR) continue;
    else if (w < 0 && errno == EAGAIN) {
      pollfd p{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else return;
  }
}

void SizePainter(host::ScreenPainter& painter) {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    painter.SetTerminalSize(ws.ws_row, ws.ws_col);
  else
    painter.SetTerminalSize(pc::kMaxScreenRows, pc::kScreenCols);
}

// Decodes only the rows the message carries; the others keep what earlier messages put there, so
// one image has to live as long as the attachment.
void ApplyScreen(const host::console::Screen& screen, host::ScreenImage& image) {
  image.rows = screen.rows;
  image.cursorRow = screen.cursor.row;
  image.cursorCol = screen.cursor.col;
  image.cursorVisible = screen.cursor.visible;
  image.cursorBlock = screen.cursor.block;
  for (const auto& line : screen.lines) host::console::DecodeRow(line.cells, image, line.row);
}

}  // namespace

int Attach(int node, bool readOnly) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "zelkoran-console: attach needs a terminal\n");
    return 1;
  }
  std::string error;
  std::unique_ptr<NodeLink> linked = LinkNode(node, error);
  if (!linked) {
    std::fprintf(stderr, "zelkoran-console: %s\n", error.c_str());
    return 1;
  }
  NodeLink& link = *linked;
  std::vector<host::console::DoorMessage> messages;
  // Waits for the node's first status, at most 20 reads of 100 ms, before anything is changed on
  // the terminal, so a node that doesn't answer leaves only an error line.
  for (int waited = 0; !link.status && waited < 2000; waited += 100) {
    if (!link.ReadWithin(100, messages)) break;
    for (auto& m : messages)
      if (auto* e = std::get_if<host::console::Error>(&m)) return NodeFailed(node, host::console::Visible(e->message));
  }
  if (!link.problem().empty()) return NodeFailed(node, link.problem());
  if (!link.status) {
    std::fprintf(stderr, "zelkoran-console: node %d does not answer\n", node);
    return 1;
  }
  messages.clear();
  SoundOut sound;
  const char* term = std::getenv("TERM");
  host::console::Attach attach;
  attach.readOnly = readOnly;
  attach.sound = sound.wanted();
  attach.term = term ? term : "";
  link.Send(attach);

  struct sigaction sa {}, oldWinch {};
  sa.sa_handler = &OnWinch;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, &oldWinch);
  int result = 0;
  std::string farewell;
  std::string shownTitle;
  {
    // This scope ends before the farewell is printed: raw mode also turns off output processing,
    // and a newline would then not return to the first column.
    RawTerminal raw;
    host::ScreenPainter painter;
    host::ScreenImage image;
    SizePainter(painter);
    std::string out = host::kScreenEnterSequence;
    WriteOut(out);
    for (bool done = false; !done;) {
      // POLLOUT is asked for only while output is waiting, as a writable socket would otherwise
      // end each poll at once. When a resize interrupts poll, revents stay 0 and the pass goes on
      // to the resize check.
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {link.fd(), static_cast<short>(POLLIN | (link.pending() ? POLLOUT : 0)), 0}};
      ::poll(fds, 2, 1000);
      if (gResized) {
        gResized = 0;
        SizePainter(painter);
      }
      if (fds[0].revents & POLLIN) {
        char buf[1024];
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
          done = true;
          farewell = "detached from node " + std::to_string(node);
        } else {
          std::string keys(buf, static_cast<std::size_t>(n));
          std::size_t stop = keys.find(static_cast<char>(kDetachKey));
          // Keys typed before Ctrl-] in the same read are still sent and those after it dropped:
          // ab, Ctrl-], cd sends ab.
          if (stop != std::string::npos) {
            keys.resize(stop);
            done = true;
            farewell = "detached from node " + std::to_string(node) + "; the run goes on";
          }
          if (!keys.empty() && !readOnly)
            link.Send(host::console::Keys{keys});
        }
      }
      link.Flush();
      bool alive = link.Read(messages);
      bool draw = false;
      for (auto& m : messages) {
        if (auto* status = std::get_if<host::console::Status>(&m)) {
          // The node's state in the window's title, kept aside and put back at the end.
          const std::string title = "node " + std::to_string(node) + ": " + DescribeActivity(*status);
          // The old title is saved only before the first change; a non-empty shownTitle later
          // tells that there is one to restore.
          if (title != shownTitle) WriteOut((shownTitle.empty() ? std::string(host::kTitleSaveSequence) : "") +
                                            host::TitleSequence(title));
          shownTitle = title;
        } else if (auto* screen = std::get_if<host::console::Screen>(&m)) {
          ApplyScreen(*screen, image);
          draw = true;
        } else if (auto* s = std::get_if<host::console::Sound>(&m)) {
          sound.Play(*s);
        } else if (std::holds_alternative<host::console::Bell>(m)) {
          WriteOut("\a");
        } else if (auto* e = std::get_if<host::console::Event>(&m); e && e->event == pc::RunEvent::Kind::RunEnded) {
          farewell = RunEndedLine(node, e->exitCode.value_or(0));
        }
      }
      messages.clear();
      // Several screens from one read are merged into the image and painted once.
      if (draw) {
        out.clear();
        painter.Paint(image, out);
        WriteOut(out);
      }
      // Checked after the messages are handled, so a run's end that arrives together with the
      // closing link keeps its own farewell and the result 0.
      if (!alive) {
        done = true;
        if (farewell.empty()) {
          farewell = "node " + std::to_string(node) + ": " +
                     (link.problem().empty() ? std::string("the door has gone") : link.problem());
          result = 1;
        }
      }
    }
    if (link.open()) {
      link.Send(host::console::Detach{});
    }
    WriteOut(host::kScreenLeaveSequence);
    if (!shownTitle.empty()) WriteOut(host::kTitleRestoreSequence);
  }
  sigaction(SIGWINCH, &oldWinch, nullptr);
  std::printf("%s\n", farewell.c_str());
  return result;
}

}  // namespace zk::console_tool
