/*
 * Drives the PC's console with window, cursor, colour and write calls, then judges the result from
 * the cells of screen memory and the cursor the console reports. Window takes screen coordinates
 * counted from 1; after it the cursor counts from the window's top left corner, while the helpers
 * that read cells keep to screen coordinates, and many expected numbers rest on that shift.
 * Several tests first fill the screen with a known pattern, so that a write outside the window
 * shows.
 */
#include "platform/console.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/manual_pc.h"
#include "platform/pc.h"

namespace zk::pc {
namespace {

struct SpeakerLog : SpeakerSink {
  void Tone(unsigned hz) override { tones.push_back(hz); }
  void Bell() override { ++bells; }
  std::vector<unsigned> tones;
  int bells = 0;
};

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() : pc_(ManualOptions()) { pc_.set_speaker_sink(&speaker_); }
  Console& con() { return pc_.console(); }
  // Characters of a screen row, columns first..last.
  std::string Row(int row, int first = 1, int last = kScreenCols) {
    std::string s;
    for (int col = first; col <= last; ++col) s += static_cast<char>(pc_.screen().CharAt(false, row, col));
    return s;
  }
  uint8_t Attr(int row, int col) { return pc_.screen().AttrAt(false, row, col); }
  // Every cell of the screen set to ch in attribute 07h.
  void Fill(char ch) {
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= kScreenCols; ++col) {
        // A cell is two bytes in the colour segment, the character at its offset and the attribute
        // right after it. Poking them goes round the console, so a test may refill the screen
        // without losing its window or cursor.
        auto off = static_cast<uint16_t>(ScreenMemory::Offset(row, col));
        pc_.screen().Poke(kColourSegment, off, static_cast<uint8_t>(ch));
        pc_.screen().Poke(kColourSegment, static_cast<uint16_t>(off + 1), 0x07);
      }
  }
  Pc pc_;
  SpeakerLog speaker_;
};

TEST_F(ConsoleTest, WritesWrapAndScrollInsideTheWindow) {
  Fill('S');
  con().Window(1, 3, 80, 25);
  con().ClrScr();
  con().Write("top line\r\nsecond line");
  con().GotoXY(1, 23);
  con().SetAttr(0x1F);
  // Window row 23 is screen row 25. The eightieth x fills column 80 and the cursor would go on to
  // window row 24, which does not exist, so the window moves up one: the x's end on screen row 24
  // and the cursor is on window row 23 again.
  con().Write(std::string(80, 'x'));  // the last column wraps: the window scrolls
  EXPECT_EQ(con().WhereX(), 1);
  EXPECT_EQ(con().WhereY(), 23);
  EXPECT_EQ(Row(1), std::string(80, 'S'));  // above the window: untouched
  EXPECT_EQ(Row(2), std::string(80, 'S'));
  EXPECT_EQ(Row(3, 1, 11), "second line");  // the top line scrolled away
  EXPECT_EQ(Row(24), std::string(80, 'x'));
  EXPECT_EQ(Row(25), std::string(80, ' '));
  EXPECT_EQ(Attr(25, 1), 0x1F);  // the new line is blank in CurrentAttr
  con().Write("ab");
  EXPECT_EQ(Row(25, 1, 3), "ab ");
  EXPECT_EQ(con().WhereX(), 3);
}

TEST_F(ConsoleTest, ControlCharacters) {
  con().Window(10, 5, 40, 10);
  con().ClrScr();
  con().Write("ab\b\b\b");  // never past the window's first column
  EXPECT_EQ(con().WhereX(), 1);
  con().Write("abc\bZ");
  EXPECT_EQ(Row(5, 10, 13), "abZ ");
  con().Write("\r");
  EXPECT_EQ(con().WhereX(), 1);
  EXPECT_EQ(con().WhereY(), 1);
  con().Write("xy\n");  // line feed: down, same column
  EXPECT_EQ(con().WhereX(), 3);
  EXPECT_EQ(con().WhereY(), 2);
  con().WriteLn("end");
  EXPECT_EQ(Row(6, 10, 15), "  end ");
  EXPECT_EQ(con().WhereX(), 1);
  EXPECT_EQ(con().WhereY(), 3);
  std::string before = Row(7);
  con().Write("\a");
  EXPECT_EQ(speaker_.bells, 1);
  EXPECT_EQ(Row(7), before);
  EXPECT_EQ(con().WhereX(), 1);
  // From window row 3, three line feeds reach row 6, the last of this window; the fourth scrolls
  // it, and the word goes from screen row 6 to row 5.
  for (int i = 0; i < 4; ++i) con().Write("\n");  // line feed at the bottom scrolls
  EXPECT_EQ(con().WhereY(), 6);
  EXPECT_EQ(Row(5, 10, 15), "  end ");
}

TEST_F(ConsoleTest, ClearsInCurrentAttrWithinTheWindow) {
  Fill('#');
  con().Window(5, 3, 20, 8);
  con().SetAttr(0x1E);
  con().ClrScr();
  EXPECT_EQ(con().WhereX(), 1);
  EXPECT_EQ(con().WhereY(), 1);
  EXPECT_EQ(Row(2, 4, 21), std::string(18, '#'));
  for (int row = 3; row <= 8; ++row) {
    EXPECT_EQ(Row(row, 4, 21), "#" + std::string(16, ' ') + "#") << row;
    EXPECT_EQ(Attr(row, 5), 0x1E);
    EXPECT_EQ(Attr(row, 4), 0x07);
  }
  EXPECT_EQ(Row(9, 4, 21), std::string(18, '#'));

  Fill('#');
  con().SetAttr(0x4F);
  con().GotoXY(4, 2);
  // Window column 4, row 2 is screen column 8, row 4. Clearing runs to the window's right edge at
  // 20, which makes 13 blanks between the untouched columns 7 and 21.
  con().ClrEol();
  EXPECT_EQ(Row(4, 7, 21), "#" + std::string(13, ' ') + "#");
  EXPECT_EQ(Attr(4, 8), 0x4F);
  EXPECT_EQ(Row(3, 5, 20), std::string(16, '#'));
  EXPECT_EQ(con().WhereX(), 4);  // the cursor stays
}

TEST_F(ConsoleTest, ScrollUpMovesOnlyTheWindowWhateverItsShape) {
  struct Case {
    int x1, y1, x2, y2;
  } cases[] = {
      {1, 1, 80, 25}, {1, 3, 80, 25}, {1, 5, 80, 5},  // full width: the rows are one block
      {10, 5, 40, 10}, {2, 1, 80, 25}, {1, 1, 79, 25}, {80, 2, 80, 24},
  };
  // A cell's character and attribute from its place, so that every move shows.
  auto ch = [](int row, int col) { return static_cast<uint8_t>(0x21 + (row * 7 + col) % 90); };
  // Neighbouring rows differ by 3 here and by 7 in the character, each within its range, so a row
  // left in place or moved by two cannot pass.
  auto attr = [](int row, int col) { return static_cast<uint8_t>((row * 3 + col) & 0x7F); };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2);
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= kScreenCols; ++col) {
        auto off = static_cast<uint16_t>(ScreenMemory::Offset(row, col));
        pc_.screen().Poke(kColourSegment, off, ch(row, col));
        pc_.screen().Poke(kColourSegment, static_cast<uint16_t>(off + 1), attr(row, col));
      }
    con().Window(c.x1, c.y1, c.x2, c.y2);
    con().SetAttr(0x5A);
    const uint64_t before = pc_.screen().generation();
    con().ScrollUp();
    EXPECT_NE(pc_.screen().generation(), before);
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= kScreenCols; ++col) {
        const bool inside = row >= c.y1 && row <= c.y2 && col >= c.x1 && col <= c.x2;
        uint8_t wantCh = ch(row, col), wantAttr = attr(row, col);
        // The bottom row is tested first, so a window of one row expects only the blank line, and
        // the next branch looks at row + 1 only where that row is still inside the window.
        if (inside && row == c.y2) {
          wantCh = ' ';
          wantAttr = 0x5A;
        } else if (inside) {
          wantCh = ch(row + 1, col);
          wantAttr = attr(row + 1, col);
        }
        ASSERT_EQ(pc_.screen().CharAt(false, row, col), wantCh) << "row " << row << " col " << col;
        ASSERT_EQ(Attr(row, col), wantAttr) << "row " << row << " col " << col;
      }
    // Scrolling a blank window changes no byte: the sysop's screen has
    // nothing to redraw.
    con().ClrScr();
    // ClrScr has just left spaces in 5Ah, the same as the line a scroll brings in, so the scroll
    // would replace each cell with an equal one.
    const uint64_t blank = pc_.screen().generation();
    con().ScrollUp();
    EXPECT_EQ(pc_.screen().generation(), blank);
  }
}

TEST_F(ConsoleTest, GotoXYOutsideTheWindowIsIgnored) {
  con().Window(5, 3, 20, 8);  // 16 columns, 6 rows
  con().GotoXY(2, 2);
  int bad[][2] = {{0, 1}, {1, 0}, {17, 1}, {1, 7}, {-1, -1}, {100, 100}};
  for (auto& xy : bad) {
    con().GotoXY(xy[0], xy[1]);
    EXPECT_EQ(con().WhereX(), 2) << xy[0] << "," << xy[1];
    EXPECT_EQ(con().WhereY(), 2) << xy[0] << "," << xy[1];
  }
  con().GotoXY(16, 6);
  EXPECT_EQ(con().WhereX(), 16);
  EXPECT_EQ(con().WhereY(), 6);
  // Screen column 5 + 16 - 1 = 20 and row 3 + 6 - 1 = 8, each less one because this count starts
  // at 0.
  EXPECT_EQ(pc_.cursorCol(), 19);  // the BIOS cursor, from 0
  EXPECT_EQ(pc_.cursorRow(), 7);
}

TEST_F(ConsoleTest, AnInvalidWindowIsIgnored) {
  con().Window(1, 3, 80, 25);
  con().GotoXY(5, 5);
  // A refused window leaves the cursor where it was, whereas the valid one after the loop sends it
  // to the corner.
  int bad[][4] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {10, 1, 9, 25}, {1, 10, 80, 9}, {1, 1, 81, 25}, {1, 1, 80, 26}};
  for (auto& w : bad) {
    con().Window(w[0], w[1], w[2], w[3]);
    EXPECT_EQ(con().windTop(), 3);
    EXPECT_EQ(con().windBottom(), 25);
    EXPECT_EQ(con().windLeft(), 1);
    EXPECT_EQ(con().windRight(), 80);
    EXPECT_EQ(con().WhereX(), 5);
  }
  con().Window(1, 1, 80, 25);
  EXPECT_EQ(con().WhereX(), 1);
  EXPECT_EQ(con().WhereY(), 1);
  EXPECT_EQ(con().ScreenRows(), 25);
}

// TextColor replaces the low four bits and the blink bit 80h but keeps the background: 20 is 14h,
// whose 10h asks for blinking, so over blue it gives 94h, and a plain 4 takes the blinking off
// again. TextBackground keeps three bits of its value, so 9 counts as 1. Each expected attribute
// builds on the one before, so the order of the cases matters.
TEST_F(ConsoleTest, TextColorAndTextBackground) {
  struct Case {
    const char* what;
    bool foreground;
    uint8_t value;
    uint8_t attr;  // after the call, each case applied in turn from 07h
  } cases[] = {
      {"yellow", true, 14, 0x0E},       {"on blue", false, 1, 0x1E},
      {"blinking red", true, 20, 0x94},  {"blink + white", true, 0x8F, 0x9F},
      {"red, no blink", true, 4, 0x14},  {"background 9 is 1", false, 9, 0x14},
      {"on black", false, 0, 0x04},
  };
  EXPECT_EQ(con().CurrentAttr(), 0x07);
  for (const Case& c : cases) {
    if (c.foreground)
      con().TextColor(c.value);
    else
      con().TextBackground(c.value);
    EXPECT_EQ(con().CurrentAttr(), c.attr) << c.what;
  }
}

}  // namespace
}  // namespace zk::pc
