// The local console: a text window on the screen with a current attribute
// (CurrentAttr) and a cursor. The cursor is the BIOS cursor of page 0, so a
// BIOS cursor move moves the console cursor too; the hardware cursor follows.
#pragma once

#include <cstdint>
#include <string_view>

namespace zk::pc {

class Pc;

class Console {
 public:
  explicit Console(Pc& pc) : pc_(pc) {}

  // Write text at the cursor: bell (7) sounds the bell, backspace (8) moves
  // left but never past the window's first column, carriage return (13) goes
  // to the first column, line feed (10) goes down a line; every other byte is
  // put at the cursor in CurrentAttr. Writing in the last column wraps to the
  // next line; going below the window's last line scrolls the window up.
  void Write(std::string_view text);
  void WriteChar(uint8_t c);
  void WriteLn(std::string_view text);

  void ClrScr();  // blanks in CurrentAttr; cursor to the window's top left
  void ClrEol();  // from the cursor to the window's right edge
  void ScrollUp();  // window up one line, a blank bottom line in CurrentAttr

  // Cursor within the window, from 1.
  int WhereX() const;
  int WhereY() const;
  // Moves within the window; a position outside it is ignored.
  void GotoXY(int x, int y);

  // The window in screen coordinates from 1; an invalid window is ignored.
  // A new window puts the cursor at its top left.
  void Window(int x1, int y1, int x2, int y2);
  int windLeft() const { return left_; }
  int windTop() const { return top_; }
  int windRight() const { return right_; }
  int windBottom() const { return bottom_; }

  uint8_t CurrentAttr() const { return attr_; }
  void SetAttr(uint8_t a) { attr_ = a; }
  // Foreground 0-15 (above 15, e.g. 16-31 or +128, adds blink) and
  // background 0-7, as the run time's colour calls do.
  void TextColor(uint8_t c) {
    attr_ = static_cast<uint8_t>((attr_ & 0x70) | (c & 0x0F) | (c > 0x0F ? 0x80 : 0));
  }
  void TextBackground(uint8_t c) {
    attr_ = static_cast<uint8_t>((attr_ & 0x8F) | ((c & 0x07) << 4));
  }

  // The screen's rows as the console found them at start.
  int ScreenRows() const;
  // Resets to the full screen (used when the screen size is set).
  void ResetWindow();

 private:
  void PutCell(int row, int col, uint8_t ch, uint8_t attr);
  // Blanks in CurrentAttr from fromCol to toCol of the row (none when
  // fromCol is past toCol).
  void BlankCells(int row, int fromCol, int toCol);
  void ScrollWindowUp();
  void LineFeed(int& row);
  Pc& pc_;
  int left_ = 1, top_ = 1, right_ = 80, bottom_ = 25;
  uint8_t attr_ = 0x07;
};

}  // namespace zk::pc
