// Draws the PC's text screen on a real terminal: every cell's character as
// its code page 437 glyph in UTF-8 and its attribute as ANSI colours, the
// hardware cursor at its place and in its shape. Only what changed since the
// last frame is sent. Everything that reaches the terminal is made here from
// cells and cursor state: no byte from the program or a caller passes
// through raw, so nobody can send escape sequences to the sysop's terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pc.h"

namespace zk::host {

// What a terminal that shows the PC's screen is put in: the alternate
// screen, no automatic wrap (the painter places every cell), keypad in
// numeric mode; and what puts it back: colours reset, cursor shown in the
// terminal's own shape, wrap back on, main screen.
inline constexpr char kScreenEnterSequence[] = "\x1b[?1049h\x1b[?7l\x1b>";
inline constexpr char kScreenLeaveSequence[] = "\x1b[0m\x1b[?25h\x1b[0 q\x1b[?7h\x1b[?1049l";
// The terminal's title: kept aside before the first change, put back at
// the end (terminals without a title stack ignore both).
inline constexpr char kTitleSaveSequence[] = "\x1b[22;0t";
inline constexpr char kTitleRestoreSequence[] = "\x1b[23;0t";
// The sequence that sets the window title to text (UTF-8; C0, DEL and C1
// controls are left out, so a peer's text cannot end the sequence).
std::string TitleSequence(std::string_view text);

// The PC's screen as the terminal should show it at one moment.
struct ScreenImage {
  static constexpr int kCells = pc::kMaxScreenRows * pc::kScreenCols;
  int rows = 25;
  std::array<uint16_t, kCells> cells{};  // character in the low byte, attribute in the high
  int cursorRow = 0, cursorCol = 0;      // from 0, as the BIOS keeps them
  bool cursorVisible = true;
  bool cursorBlock = false;  // a full-height cursor rather than an underline
  uint16_t Cell(int row, int col) const { return cells[static_cast<std::size_t>(row * pc::kScreenCols + col)]; }
};

// Takes the shown screen, the BIOS cursor of page 0 and its shape. In video
// mode 7 the monochrome attributes are shown as grey, bright or reverse.
void CaptureScreen(pc::Pc& pc, ScreenImage& image);

// The cursor's place and shape, the video mode and the screen's rows in
// one word: a frame is due when it moves, even with no cell changed.
uint64_t CursorSignature(pc::Pc& pc);

// The SGR sequence for a PC attribute: foreground 30-37/90-97, background
// 40-47, blink (bit 7) as 5; always from a reset, so no state carries over.
void AppendAttribute(std::string& out, uint8_t attr);

// Turns screen images into terminal output, keeping what it drew last so
// that each frame carries only the cells that changed.
//
// A terminal smaller than the screen shows a view of it: its last row is a
// notice of the two sizes, the rows above show as much of the screen as
// they hold, and the view moves with the cursor so that its row and column
// are always in sight.
class ScreenPainter {
 public:
  // The terminal's size. Redraws everything.
  void SetTerminalSize(int rows, int cols);
  // The screen's first row and column the view shows (from 0).
  int viewTop() const { return top_; }
  int viewLeft() const { return left_; }
  // The notice on the last row of a terminal too small for a screen of
  // that many rows; empty when the screen fits.
  std::string Notice(int screenRows) const;
  int terminalRows() const { return termRows_; }
  // The terminal's contents are unknown: the next frame redraws everything.
  void Invalidate() { full_ = true; }
  // Appends what brings the terminal from the last frame to image.
  void Paint(const ScreenImage& image, std::string& out);

 private:
  void MoveTo(int row, int col, const ScreenImage& image, std::string& out);
  // Moves the view so that the cursor is in it; true when it moved.
  bool FollowCursor(const ScreenImage& image, int viewRows, int viewCols);
  void PaintNotice(const std::string& notice, std::string& out);
  ScreenImage drawn_;
  int top_ = 0, left_ = 0;  // the view's origin on the screen
  bool full_ = true;
  int termRows_ = 25, termCols_ = 80;
  // What the terminal is known to be in; -1 unknown.
  int curRow_ = -1, curCol_ = -1;
  int curAttr_ = -1;
  int cursorShown_ = -1;
  int cursorShape_ = -1;
};

// Output to a terminal descriptor that may not take everything at once:
// what a write leaves is kept, in order, and sent when the terminal is ready.
class FdWriter {
 public:
  explicit FdWriter(int fd = -1) : fd_(fd) {}
  int fd() const { return fd_; }
  void Append(std::string_view bytes);
  // Writes what the terminal takes now. False when the terminal is gone
  // (the queue is then dropped and nothing more is written).
  bool Flush();
  // Keeps writing for up to timeoutMs while the terminal is slow.
  bool FlushWithin(int timeoutMs);
  bool pending() const { return sent_ < buf_.size(); }
  bool failed() const { return failed_; }
  std::size_t queued() const { return buf_.size() - sent_; }

 private:
  int fd_;
  std::string buf_;
  std::size_t sent_ = 0;
  bool failed_ = false;
};

// Keeps a terminal showing the PC's screen: at most kFramesPerSecond frames
// while the screen keeps changing, and a frame at once when asked (before
// the PC sleeps). No new frame is made while the last one is still queued,
// so a slow terminal costs frames, never memory or a garbled state.
class Renderer {
 public:
  static constexpr int64_t kFrameIntervalNs = 1'000'000'000 / 60;

  Renderer(pc::Pc& pc, FdWriter& out) : pc_(pc), out_(out) {}
  void SetTerminalSize(int rows, int cols);
  void Invalidate();
  // Draws when the screen changed and a frame is due (or force), then
  // flushes. Returns true when it wrote anything.
  bool Update(int64_t nowNs, bool force);
  // When Update should run again to show a change held back by the rate.
  int64_t NextDueNs() const;
  // The earliest time the rate lets the next frame be drawn.
  int64_t FrameDueNs() const { return lastFrameNs_ + kFrameIntervalNs; }
  ScreenPainter& painter() { return painter_; }

 private:
  bool Changed() const;
  pc::Pc& pc_;
  FdWriter& out_;
  ScreenPainter painter_;
  ScreenImage image_;
  std::string frame_;
  bool dirty_ = true;
  uint64_t drawnGeneration_ = 0;
  uint64_t drawnCursor_ = 0;
  int64_t lastFrameNs_ = INT64_MIN / 2;
};

}  // namespace zk::host
