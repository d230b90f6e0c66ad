/*
 * Writes text and blanks straight into the cells of the shown screen segment, within a window
 * whose edges count from 1 and are inclusive. The cursor is kept by the Pc and counts from 0, so
 * methods add 1 on reading it and take 1 off on setting it. Text goes through WriteChar, which
 * works out the new position, scrolls if needed and stores the cursor last.
 */
#include "platform/console.h"

#include "platform/pc.h"

namespace zk::pc {

namespace {
constexpr uint8_t kBell = 7;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;
}  // namespace

int Console::ScreenRows() const { return pc_.screenRows(); }

void Console::ResetWindow() {
  left_ = 1;
  top_ = 1;
  right_ = kScreenCols;
  bottom_ = pc_.screenRows();
}

void Console::PutCell(int row, int col, uint8_t ch, uint8_t attr) {
  uint16_t seg = pc_.ShownSegment();
  auto off = static_cast<uint16_t>(ScreenMemory::Offset(row, col));
  pc_.screen().Poke(seg, off, ch);
  pc_.screen().Poke(seg, static_cast<uint16_t>(off + 1), attr);
}

void Console::BlankCells(int row, int fromCol, int toCol) {
  // ClrEol may come here with a cursor beyond the window's right edge; the unsigned count could
  // then wrap and overrun cells.
  if (fromCol > toCol) return;
  uint8_t cells[kRowBytes];
  const auto count = static_cast<std::size_t>(toCol - fromCol + 1);
  for (std::size_t i = 0; i < count; ++i) {
    cells[2 * i] = ' ';
    cells[2 * i + 1] = attr_;
  }
  pc_.screen().Write(pc_.ShownSegment(), static_cast<uint16_t>(ScreenMemory::Offset(row, fromCol)), cells,
                     2 * count);
}

void Console::ScrollWindowUp() {
  uint16_t seg = pc_.ShownSegment();
  ScreenMemory& s = pc_.screen();
  if (left_ == 1 && right_ == kScreenCols) {
    // Full-width rows follow each other in memory: one move takes them all.
    s.Move(seg, static_cast<uint16_t>(ScreenMemory::Offset(top_, 1)),
           static_cast<uint16_t>(ScreenMemory::Offset(top_ + 1, 1)),
           static_cast<std::size_t>(bottom_ - top_) * kRowBytes);
  } else {
    const std::size_t span = static_cast<std::size_t>(right_ - left_ + 1) * 2;
    // Top to bottom, so that each row is copied up before it is overwritten.
    for (int row = top_; row < bottom_; ++row)
      s.Move(seg, static_cast<uint16_t>(ScreenMemory::Offset(row, left_)),
             static_cast<uint16_t>(ScreenMemory::Offset(row + 1, left_)), span);
  }
  BlankCells(bottom_, left_, right_);
}

void Console::ScrollUp() { ScrollWindowUp(); }

void Console::LineFeed(int& row) {
  // A cursor that stands below the window also scrolls it and lands on the last line.
  if (row >= bottom_) {
    ScrollWindowUp();
    row = bottom_;
  } else {
    ++row;
  }
}

void Console::WriteChar(uint8_t c) {
  int row = pc_.cursorRow() + 1;
  int col = pc_.cursorCol() + 1;
  switch (c) {
    case kBell: pc_.Bell(); return;
    case kBackspace:
      if (col > left_) --col;
      break;
    case kCarriageReturn: col = left_; break;
    case kLineFeed: LineFeed(row); break;
    default:
      PutCell(row, col, c, attr_);
      // The wrap comes at once: in a full 80 by 25 window, a character at column 80 of row 25
      // scrolls and leaves the cursor at column 1 of row 25.
      if (++col > right_) {
        col = left_;
        LineFeed(row);
      }
  }
  pc_.SetCursor(static_cast<uint8_t>(row - 1), static_cast<uint8_t>(col - 1));
}

void Console::Write(std::string_view text) {
  for (char ch : text) WriteChar(static_cast<uint8_t>(ch));
}

void Console::WriteLn(std::string_view text) {
  Write(text);
  // Text that ends in the last column has already wrapped, so this moves down a second line.
  Write("\r\n");
}

void Console::ClrScr() {
  for (int row = top_; row <= bottom_; ++row) BlankCells(row, left_, right_);
  pc_.SetCursor(static_cast<uint8_t>(top_ - 1), static_cast<uint8_t>(left_ - 1));
}

void Console::ClrEol() {
  BlankCells(pc_.cursorRow() + 1, pc_.cursorCol() + 1, right_);
}

// With left_ 10 and cursorCol() 11 this gives 3; a cursor left of the window gives 0 or less.
int Console::WhereX() const { return pc_.cursorCol() + 1 - left_ + 1; }
int Console::WhereY() const { return pc_.cursorRow() + 1 - top_ + 1; }

void Console::GotoXY(int x, int y) {
  int col = left_ + x - 1;
  int row = top_ + y - 1;
  if (x < 1 || y < 1 || col > right_ || row > bottom_) return;
  pc_.SetCursor(static_cast<uint8_t>(row - 1), static_cast<uint8_t>(col - 1));
}

void Console::Window(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > kScreenCols || y2 > pc_.screenRows()) return;
  left_ = x1;
  top_ = y1;
  right_ = x2;
  bottom_ = y2;
  pc_.SetCursor(static_cast<uint8_t>(top_ - 1), static_cast<uint8_t>(left_ - 1));
}

}  // namespace zk::pc
