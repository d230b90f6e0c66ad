/*
 * Turns the PC's text memory and cursor into terminal bytes and pushes them to a descriptor that
 * may be slow. Renderer::Update drives it: leftovers are flushed first, then, if the screen or
 * cursor changed, CaptureScreen takes a snapshot, ScreenPainter::Paint appends the differences to
 * a string and FdWriter queues and writes that. The painter's fields mirror what the terminal
 * shows, so its output has to be sent whole and in order, with nothing in between that moves the
 * cursor or changes colours.
 */
#include "host/console/renderer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "host/cp437/cp437.h"

namespace zk::host {

namespace {

// PC colour number (0-7) to ANSI colour number; the map is its own inverse.
constexpr uint8_t kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Longest run of unchanged cells rewritten to move right instead of a
// cursor sequence.
constexpr int kMaxRewrite = 4;

void AppendNumber(std::string& out, int n) {
  char buf[12];
  int len = std::snprintf(buf, sizeof buf, "%d", n);
  out.append(buf, static_cast<std::size_t>(len));
}

// Monochrome attributes shown in colour terms: reverse, invisible, or grey
// with intensity and blink kept.
uint8_t MonoAsColour(uint8_t a) {
  // Bits 0x77 choose the case: 0x70 stays reverse (0xF0 keeps its blink), 0x00 stays black on
  // black, and the rest turns grey, so 0x01 gives 0x07 and 0x09 gives 0x0F.
  uint8_t keep = a & 0x88;
  if ((a & 0x77) == 0x70) return static_cast<uint8_t>(0x70 | (a & 0x80));
  if ((a & 0x77) == 0x00) return static_cast<uint8_t>(a & 0x80);
  return static_cast<uint8_t>(0x07 | keep);
}

}  // namespace

uint64_t CursorSignature(pc::Pc& pc) {
  // Each value gets eight bits of its own, so a change in one cannot cancel a change in another
  // while the values stay under 256.
  return static_cast<uint64_t>(pc.cursorRow()) | static_cast<uint64_t>(pc.cursorCol()) << 8 |
         static_cast<uint64_t>(pc.cursorStart()) << 16 | static_cast<uint64_t>(pc.cursorEnd()) << 24 |
         static_cast<uint64_t>(pc.MonoMode()) << 32 | static_cast<uint64_t>(pc.screenRows()) << 40;
}

void CaptureScreen(pc::Pc& pc, ScreenImage& image) {
  const bool mono = pc.MonoMode();
  const uint8_t* mem = pc.screen().Shown(mono);
  image.rows = pc.screenRows();
  const int n = image.rows * pc::kScreenCols;
  for (int i = 0; i < n; ++i) {
    uint8_t ch = mem[2 * i];
    uint8_t attr = mem[2 * i + 1];
    if (mono) attr = MonoAsColour(attr);
    // An 'A' (0x41) with attribute 0x1F is stored as 0x1F41; Paint takes the two apart again.
    image.cells[static_cast<std::size_t>(i)] = static_cast<uint16_t>(ch | attr << 8);
  }
  image.cursorRow = pc.cursorRow();
  image.cursorCol = pc.cursorCol();
  image.cursorVisible = pc.CursorVisible();
  // Scan lines: a cursor that starts in the top half covers the cell.
  const int start = pc.cursorStart() & 0x1F, end = pc.cursorEnd() & 0x1F;
  image.cursorBlock = end - start >= 3;
}

void AppendAttribute(std::string& out, uint8_t attr) {
  out += "\x1b[0;";
  // For 0x1E the low bits 6 map to 3 with the bright base, 93, and background 1 maps to 4, so the
  // result is ESC[0;93;44m.
  AppendNumber(out, (attr & 0x08 ? 90 : 30) + kAnsiColour[attr & 0x07]);
  out += ';';
  AppendNumber(out, 40 + kAnsiColour[(attr >> 4) & 0x07]);
  if (attr & 0x80) out += ";5";
  out += 'm';
}

// ---- ScreenPainter ------------------------------------------------------------

void ScreenPainter::SetTerminalSize(int rows, int cols) {
  // Sizes below 1 become 1, so the view has at least one row and column and the clamps in
  // FollowCursor keep a valid range.
  termRows_ = rows > 0 ? rows : 1;
  termCols_ = cols > 0 ? cols : 1;
  full_ = true;
}

std::string ScreenPainter::Notice(int screenRows) const {
  if (termRows_ >= screenRows && termCols_ >= pc::kScreenCols) return {};
  return " The terminal is " + std::to_string(termCols_) + "x" + std::to_string(termRows_) + ", the PC's screen " +
         std::to_string(pc::kScreenCols) + "x" + std::to_string(screenRows) +
         ": the view follows the cursor. Enlarge the window to see it all. ";
}

bool ScreenPainter::FollowCursor(const ScreenImage& image, int viewRows, int viewCols) {
  // The inner clamp moves the view by the least that shows the cursor, the outer one keeps it on
  // the screen. With 25 rows, a view of 10, top 0 and the cursor on row 12, the top becomes 3.
  // viewRows must not exceed image.rows, or the outer range would be reversed.
  const int top = std::clamp(std::clamp(top_, image.cursorRow - viewRows + 1, image.cursorRow), 0,
                             image.rows - viewRows);
  const int left = std::clamp(std::clamp(left_, image.cursorCol - viewCols + 1, image.cursorCol), 0,
                              pc::kScreenCols - viewCols);
  const bool moved = top != top_ || left != left_;
  top_ = top;
  left_ = left;
  return moved;
}

void ScreenPainter::PaintNotice(const std::string& notice, std::string& out) {
  out += "\x1b[";
  AppendNumber(out, termRows_);
  out += "H\x1b[0;7m";
  out += notice.substr(0, static_cast<std::size_t>(termCols_));
  out += "\x1b[K";
  // A notice that fills the row leaves the cursor in an uncertain column, and reverse video is no
  // PC attribute, so the next cell has to send both position and colours.
  curRow_ = curCol_ = -1;
  curAttr_ = -1;
}

// Row and column are the terminal's; the cells there are the view's.
void ScreenPainter::MoveTo(int row, int col, const ScreenImage& image, std::string& out) {
  if (row == curRow_ && col == curCol_) return;
  if (row == curRow_ && curCol_ >= 0 && col > curCol_ && col - curCol_ <= kMaxRewrite) {
    // A short gap of cells that the terminal already shows (skipped as
    // unchanged, or drawn this frame): write them again when they are in the
    // current colours.
    bool same = true;
    // The attribute must match for the whole gap, since rewriting sends characters without
    // colours. From column 10 to 13, cells 10, 11 and 12 are compared.
    for (int c = curCol_; c < col && same; ++c) same = (image.Cell(top_ + row, left_ + c) >> 8) == curAttr_;
    if (same) {
      for (int c = curCol_; c < col; ++c)
        AppendCp437AsUtf8(out, static_cast<uint8_t>(image.Cell(top_ + row, left_ + c)));
      curCol_ = col;
      return;
    }
  }
  out += "\x1b[";
  AppendNumber(out, row + 1);
  // A missing column means the first one, so row 4, column 0 is sent as ESC[5H.
  if (col > 0) {
    out += ';';
    AppendNumber(out, col + 1);
  }
  out += 'H';
  curRow_ = row;
  curCol_ = col;
}

void ScreenPainter::Paint(const ScreenImage& image, std::string& out) {
  const std::size_t start = out.size();
  const std::string notice = Notice(image.rows);
  // A notice takes the last row, unless it is the only one.
  const int rows = std::min(image.rows, notice.empty() || termRows_ == 1 ? termRows_ : termRows_ - 1);
  const int cols = std::min(pc::kScreenCols, termCols_);
  const bool moved = FollowCursor(image, rows, cols);
  // When the view moves, a terminal cell stands for another screen cell, so comparing with drawn_
  // would no longer tell what the terminal shows there.
  const bool full = full_ || moved || image.rows != drawn_.rows;
  auto hideCursor = [&] {
    if (cursorShown_ != 0) {
      out += "\x1b[?25l";
      cursorShown_ = 0;
    }
  };
  if (full) {
    hideCursor();
    // Colours are reset before clearing, because many terminals erase with the current background.
    out += "\x1b[0m\x1b[H\x1b[2J";
    curRow_ = curCol_ = 0;
    curAttr_ = -1;
    if (!notice.empty() && termRows_ > 1) PaintNotice(notice, out);
  }
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      const uint16_t cell = image.Cell(top_ + row, left_ + col);
      if (!full && cell == drawn_.Cell(top_ + row, left_ + col)) continue;
      hideCursor();
      MoveTo(row, col, image, out);
      const int attr = cell >> 8;
      if (attr != curAttr_) {
        AppendAttribute(out, static_cast<uint8_t>(attr));
        curAttr_ = attr;
      }
      AppendCp437AsUtf8(out, static_cast<uint8_t>(cell));
      // In the last column terminals differ on where the cursor stays.
      curCol_ = col + 1 < termCols_ ? col + 1 : -1;
      if (curCol_ < 0) curRow_ = -1;
    }
  }
  // Cells outside the view are stored too although they were not sent. That does no harm: a view
  // that moves to them forces a full redraw.
  drawn_ = image;
  full_ = false;

  const int cursorRow = image.cursorRow - top_, cursorCol = image.cursorCol - left_;
  // A program can park the cursor off the screen, for example on row 25 of 25; FollowCursor stops
  // at the edge, so the test fails and the cursor is hidden.
  const bool wantShown = image.cursorVisible && cursorRow >= 0 && cursorRow < rows && cursorCol >= 0 && cursorCol < cols;
  if (wantShown) {
    int shape = image.cursorBlock ? 1 : 3;  // blinking block or blinking underline
    if (shape != cursorShape_) {
      out += "\x1b[";
      AppendNumber(out, shape);
      out += " q";
      cursorShape_ = shape;
    }
    MoveTo(cursorRow, cursorCol, image, out);
    if (cursorShown_ != 1) {
      out += "\x1b[?25h";
      cursorShown_ = 1;
    }
  } else if (out.size() != start || cursorShown_ != 0) {
    hideCursor();
  }
}

// ---- FdWriter -----------------------------------------------------------------

void FdWriter::Append(std::string_view bytes) {
  // Without a terminal the bytes are dropped here, so the queue cannot grow with nobody to empty
  // it.
  if (failed_ || fd_ < 0) return;
  if (sent_ == buf_.size()) {
    buf_.clear();
    sent_ = 0;
  }
  buf_.append(bytes);
}

bool FdWriter::Flush() {
  if (failed_ || fd_ < 0) return !failed_;
  // A partial write advances sent_ and tries again; a full terminal ends the loop with the rest
  // still queued, which counts as success.
  while (sent_ < buf_.size()) {
    ssize_t n = ::write(fd_, buf_.data() + sent_, buf_.size() - sent_);
    if (n > 0) {
      sent_ += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      failed_ = true;  // hung up or closed: nothing will reach it any more
      buf_.clear();
      sent_ = 0;
      return false;
    }
  }
  if (sent_ == buf_.size()) {
    buf_.clear();
    sent_ = 0;
  } else if (sent_ > 65536) {
    // Erasing moves the remaining bytes to the front, so it waits until more than 64 KiB have been
    // sent.
    buf_.erase(0, sent_);
    sent_ = 0;
  }
  return true;
}

bool FdWriter::FlushWithin(int timeoutMs) {
  // waited counts polls of up to 10 ms, not measured time. A timeout of 25 allows three polls and
  // a fourth flush; a timeout of 0 tries once.
  for (int waited = 0;; waited += 10) {
    if (!Flush()) return false;
    if (!pending()) return true;
    if (waited >= timeoutMs) return false;
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, 10);
  }
}

// ---- Renderer -----------------------------------------------------------------

void Renderer::SetTerminalSize(int rows, int cols) {
  painter_.SetTerminalSize(rows, cols);
  dirty_ = true;
}

void Renderer::Invalidate() {
  painter_.Invalidate();
  dirty_ = true;
}

bool Renderer::Changed() const {
  return dirty_ || pc_.screen().generation() != drawnGeneration_ ||
         CursorSignature(pc_) != drawnCursor_;
}

bool Renderer::Update(int64_t nowNs, bool force) {
  if (out_.failed()) return false;
  bool wrote = false;
  if (out_.pending()) {
    out_.Flush();
    if (out_.pending()) return true;  // the last frame first; changes wait
    wrote = true;
  }
  if (!Changed()) return wrote;
  // force passes the rate limit, but not the wait for a queued frame above.
  if (!force && nowNs - lastFrameNs_ < kFrameIntervalNs) return wrote;
  CaptureScreen(pc_, image_);
  frame_.clear();
  painter_.Paint(image_, frame_);
  // Recorded even if the frame comes out empty, as when a cell was changed and changed back, so
  // that the same state is not captured again.
  drawnGeneration_ = pc_.screen().generation();
  drawnCursor_ = CursorSignature(pc_);
  dirty_ = false;
  lastFrameNs_ = nowNs;
  if (frame_.empty()) return wrote;
  out_.Append(frame_);
  out_.Flush();
  return true;
}

int64_t Renderer::NextDueNs() const {
  if (out_.pending() || !Changed()) return INT64_MAX;  // a pending write wakes by POLLOUT
  return lastFrameNs_ + kFrameIntervalNs;
}

std::string TitleSequence(std::string_view text) {
  std::string out = "\x1b]0;";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    // The pair C2 9C is dropped, while C2 A9, a printable character, passes. The last byte has no
    // successor and is paired with 0.
    if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {
      ++i;  // a C1 control in UTF-8 (U+0080 to U+009F), which could end the title too
      continue;
    }
    if (b >= 0x20 && b != 0x7F) out += static_cast<char>(b);
  }
  out += '\a';
  return out;
}

}  // namespace zk::host
